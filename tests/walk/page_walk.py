#!/usr/bin/env python3
"""The whole launcher in its real window, walked screen by screen through
WebKitWebDriver: the real back end against the demonstration site and a real
FTP server on loopback, under Xvfb. Every step acts through the page, waits
for what the page shows, checks what the site, the disk or the FTP server
saw, reads the page's error recorder (any script error, unhandled rejection
or policy violation fails the step) and keeps a screenshot in
OUTPUT_DIR/shots.

Run it under scripts/test-env (the session token goes to the keyring).

usage: page_walk.py LAUNCHER FAKE_SITE FTP_SERVER OUTPUT_DIR
(WALK_STEPS=1,3,4 in the environment runs only those steps.)

WebKitWebDriver's output and the launcher's standard error go to
OUTPUT_DIR/launcher.log; a failed step prints its last lines, and says so when
the launcher has died.
"""
import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from window_support import Output, start_xvfb, stop  # noqa: E402
from webdriver import Driver, SessionGone, WebDriverError, limit  # noqa: E402

launcher, fake_site, ftp_server, out_dir = sys.argv[1:5]
shots = os.path.join(out_dir, "shots")
launcher_log = os.path.join(out_dir, "launcher.log")
# Lines of the log a failed step prints.
LOG_TAIL = 40

# The system language a first start must pick up, and how its sign-in title reads.
LOCALES = [("es_ES.utf8", "es", "Iniciar sesión"), ("pl_PL.utf8", "pl", "Zaloguj się"), ("fr_FR.utf8", "fr", "Connexion")]
# The pack the demonstration site serves, opened from a link.
PACK_CODE = "NORDPACK"


class Quiet(Output):
    """A process's lines, kept but not echoed."""

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))


def write_png(path, width, height, rgb):
    """A plain RGB PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def log_tail(n=LOG_TAIL):
    try:
        with open(launcher_log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()[-n:]
    except OSError:
        return []


def print_log_tail():
    lines = log_tail()
    print(f"last {len(lines)} lines of {launcher_log}:" if lines else f"{launcher_log} is empty")
    for line in lines:
        print("  | " + line)
    sys.stdout.flush()


# A sanitizer's report: "==123==ERROR: AddressSanitizer: heap-use-after-free
# on ..." or UBSan's "file.cpp:12:3: runtime error: ...".
SANITIZER_REPORT = re.compile(r"ERROR: (\w+Sanitizer): (\S+)|(runtime error): |WARNING: (ThreadSanitizer): (.+)")


def sanitizer_report():
    """The first sanitizer report in the log, in a few words, or None."""
    try:
        with open(launcher_log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = SANITIZER_REPORT.search(line)
                if m:
                    if m.group(3):
                        return "UndefinedBehaviorSanitizer: " + line.split("runtime error: ", 1)[1].strip()[:160]
                    return " ".join(g for g in m.groups() if g and g != "runtime error")
    except OSError:
        pass
    return None


def path_of(target):
    return target.split("?", 1)[0]


def png_pixel(path, x, y):
    """The (r, g, b) of one pixel of an 8-bit, non-interlaced RGB or RGBA PNG
    (what the driver's screenshots are)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, head = 8, b"", None
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    width, depth, colour = head[0], head[2], head[3]
    if depth != 8 or colour not in (2, 6) or head[6] != 0:
        raise ValueError(f"unexpected PNG: {head}")
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    prev = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c]
            line[i] = (line[i] + pred[kind]) & 0xFF
        prev = line
    return tuple(prev[x * bpp:x * bpp + 3])


class StepFailed(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise StepFailed(what)


class Site:
    """orbel-fake-site and the requests it logs (method, target, body)."""

    def __init__(self, home):
        port_file = os.path.join(home, "site.port")
        # Each download paced over two seconds, so that the queue is caught part-way.
        self.proc = subprocess.Popen([fake_site, "--port-file", port_file, "--pace", "2"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.out = Quiet("site", self.proc.stderr)
        end = time.time() + limit(30)
        while time.time() < end:
            if os.path.exists(port_file) or self.proc.poll() is not None:
                break
            time.sleep(0.1)
        with open(port_file, encoding="utf-8") as f:
            self.port = int(f.read().strip())
        self.log, self.read, self.mark = [], 0, 0

    def _parse(self):
        self.out.drain()
        for line in self.out.seen[self.read:]:
            head = line.split(" ", 1)
            if head[0] in ("GET", "POST", "PUT", "PATCH", "DELETE") and len(head) == 2 and not line.startswith(" "):
                self.log.append([head[0], head[1], ""])
            elif self.log:
                self.log[-1][2] += line + "\n"
        self.read = len(self.out.seen)

    def begin(self):
        """Starts a step: requests() gives what came after this."""
        self._parse()
        self.mark = len(self.log)

    def requests(self):
        """The requests of this step: (method, target, headers and body) each."""
        self._parse()
        return [tuple(r) for r in self.log[self.mark:]]

    def wait_request(self, method, fragment, timeout=20):
        """The first request of this step whose target holds `fragment`."""
        end = time.time() + limit(timeout)
        while time.time() < end:
            found = [r for r in self.requests() if r[0] == method and fragment in r[1]]
            if found:
                return found[0]
            time.sleep(0.1)
        raise StepFailed(f"the site never got {method} …{fragment}…: {[r[1] for r in self.requests()]}")


def expected_violation(entry):
    """The menu music streams from the maker's site, which the page's policy
    names for media; the walk's site is another origin on loopback, so that
    one refusal is expected. Every other entry fails the step."""
    return (entry.get("kind") == "securitypolicyviolation" and entry.get("message", "").startswith("media-src ")
            and "/orbel_launcher/music/" in entry.get("message", ""))


class Walk:
    def __init__(self, home, locale):
        self.home = home
        self.locale, self.lang, self.sign_in_title = locale
        self.windows = os.path.join(home, "windows")
        self.data = os.path.join(home, "data")
        self.failures = []
        self.procs = []
        self.choosers = 0
        self.session = None
        # What watch_launcher.py writes: "running PID", then how it ended.
        self.status_file = os.path.join(home, "launcher.status")
        self.helpers = {}
        self.died_at = None

    def env(self):
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, 0o700, exist_ok=True)
        env = dict(os.environ)
        env.update({
            "DISPLAY": f":{self.display}",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "HOME": self.home,
            "ORBLN_WINDOWS_ROOT": self.windows,
            "ORBLN_API_BASE": f"http://127.0.0.1:{self.site.port}/api/launcher/v1/",
            # The web view takes its preferred language from the C library's locale.
            "LC_ALL": self.locale,
            "ASAN_OPTIONS": "detect_leaks=0",
            "UBSAN_OPTIONS": "print_stacktrace=1",
            "NO_AT_BRIDGE": "1",
            "NO_PROXY": "127.0.0.1,localhost",
            "GTK_THEME": "Adwaita",
            # GTK's settings from a file of the test's own (see start).
            "GSETTINGS_BACKEND": "keyfile",
        })
        # Screenshots through the driver need the compositor.
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        # Under Xvfb, GL is Mesa's software rasterizer, which crashed in the web
        # process's Skia painting threads on a loaded machine (a general
        # protection fault in swrast_dri.so); the page is painted on the CPU.
        env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1"
        return env

    def start(self):
        os.makedirs(self.windows, exist_ok=True)
        # The file chooser opens on a folder, not on "Recent" (where a typed
        # path cannot be chosen).
        keyfile = os.path.join(self.home, "config", "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(keyfile))
        with open(keyfile, "w", encoding="utf-8") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        self.site = Site(self.home)
        self.procs.append(self.site.proc)
        # The FTP server: a hosted server's tree with its server.cfg.
        self.ftp_root = os.path.join(self.home, "ftp-root")
        os.makedirs(os.path.join(self.ftp_root, "resources"))
        with open(os.path.join(self.ftp_root, "server.cfg"), "w", encoding="utf-8") as f:
            f.write("sv_hostname \"Serveur hébergé\"\nensure chat\n")
        self.ftp_log = os.path.join(self.home, "ftp.log")
        # Debian's Python, which carries pyftpdlib.
        ftp = subprocess.Popen(["/usr/bin/python3", "-B", ftp_server, "--mode", "plain", "--root", self.ftp_root,
                                "--log", self.ftp_log], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(ftp)
        self.ftp_port = int(ftp.stdout.readline().decode().strip())
        xvfb, self.display = start_xvfb()
        self.procs.append(xvfb)
        # start_xvfb gives up waiting for the server's socket after a few
        # seconds; a loaded machine may need longer.
        end = time.time() + limit(30)
        while not os.path.exists(f"/tmp/.X11-unix/X{self.display}") and time.time() < end:
            time.sleep(0.1)
        self.driver = Driver(self.env(), log=launcher_log)
        # Started through watch_launcher.py, which keeps how the launcher ends.
        watch = os.path.join(HERE, "watch_launcher.py")
        self.session = self.driver.new_session(sys.executable, ["-B", watch, self.status_file, launcher, "--automation"])
        self.note_helpers()

    def launcher_status(self):
        """watch_launcher.py's status: ("running", pid), ("exit", n) or ("signal", n); None before it wrote one."""
        try:
            with open(self.status_file, encoding="utf-8") as f:
                status = f.read().split()
            return status[0], int(status[1])
        except (OSError, IndexError, ValueError):
            return None

    def note_helpers(self):
        """Keeps the launcher's own children (WebKit's web and network
        processes): the page's process can die while the launcher runs on."""
        status = self.launcher_status()
        if not status or status[0] != "running":
            return
        pid = status[1]
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            return
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/children", encoding="utf-8") as f:
                    children = f.read().split()
            except OSError:
                continue
            for child in children:
                if int(child) not in self.helpers:
                    try:
                        with open(f"/proc/{child}/comm", encoding="utf-8") as f:
                            self.helpers[int(child)] = f.read().strip()
                    except OSError:
                        pass

    @staticmethod
    def gone(pid):
        """Ended, whether or not its parent has collected it yet."""
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except OSError:
            return True

    def death(self):
        """What died, in words: the launcher (how it ended) or one of its
        WebKit processes; None while they all run."""
        status = self.launcher_status()
        if status and status[0] == "running":
            ended = [f"{name} (pid {pid})" for pid, name in sorted(self.helpers.items()) if self.gone(pid)]
            return f"the launcher's {', '.join(ended)} ended; the launcher runs on" if ended else None
        if not status:
            return None
        how, n = status
        if how == "signal":
            try:
                what = f"killed by {signal.Signals(n).name}"
            except ValueError:
                what = f"killed by signal {n}"
        else:
            what = f"ended with status {n}"
        report = sanitizer_report()
        return f"the launcher died: {what} after a sanitizer report ({report})" if report else f"the launcher died: {what}"

    def stop(self):
        if getattr(self, "site", None) is not None:
            self.site._parse()
            with open(os.path.join(out_dir, "site.log"), "w", encoding="utf-8") as f:
                f.write("\n".join(self.site.out.seen) + "\n")
        if self.session is not None:
            self.session.delete()
        if getattr(self, "driver", None) is not None:
            self.driver.close()
        for proc in reversed(self.procs):
            stop(proc)

    def step(self, n, name, fn):
        print(f"--- step {n}: {name}", flush=True)
        if self.died_at is not None:
            self.failures.append(f"step {n} ({name}): not run, the session died at step {self.died_at}")
            print(f"FAIL step {n} ({name}): not run, the session died at step {self.died_at}", flush=True)
            return
        self.current = n
        self.note_helpers()
        self.site.begin()
        began = time.time()
        failed = None
        session_gone = False
        try:
            fn()
        except (StepFailed, WebDriverError, OSError, ValueError, KeyError, subprocess.SubprocessError) as err:
            failed = f"{type(err).__name__}: {err}"
            session_gone = isinstance(err, SessionGone)
            traceback.print_exc()
        try:
            errors = self.session.run("return window.__orbelPageErrors ? window.__orbelPageErrors.splice(0) : null;")
            errors = None if errors is None else [e for e in errors if not expected_violation(e)]
            if errors is None:
                failed = failed or "the page-error recorder is missing"
            elif errors:
                failed = failed or f"the page reported errors: {json.dumps(errors, ensure_ascii=False)}"
            self.session.screenshot(os.path.join(shots, f"{n:02d}-{name}.png"))
        except (WebDriverError, OSError) as err:
            failed = failed or f"after the step: {err}"
            session_gone = session_gone or isinstance(err, SessionGone)
        if failed:
            death = self.death()
            if death:
                failed = f"{death} ({failed})"
            status = self.launcher_status()
            if session_gone or (status and status[0] != "running"):
                # Nothing later can reach the page.
                self.died_at = n
            else:
                # A dialog left open by the failure would block every later step.
                try:
                    self.session.run("const m = document.getElementById('modal'); if (m && m.open) m.close();")
                except WebDriverError:
                    pass
            self.failures.append(f"step {n} ({name}): {failed}")
            print(f"FAIL step {n} ({name}): {failed}", flush=True)
            print_log_tail()
        else:
            print(f"ok step {n} ({name}) in {time.time() - began:.1f} s", flush=True)

    # ------------------------------------------------------------ helpers

    def text(self, css):
        return self.session.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                                css)

    def wait_route(self, name, css, timeout=30):
        """Waits until the page shows screen `name` and `css` inside the view."""
        self.session.wait("return document.body.getAttribute('data-route') === arguments[0]"
                          " && !!document.querySelector(arguments[1]);", name, css, timeout=timeout,
                          what=f"screen {name} with {css}")

    def go(self, route):
        self.session.run("location.hash = arguments[0];", route)

    def settings(self):
        with open(os.path.join(self.data, "Orbel Launcher", "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def music_texts(self):
        """The side bar's music control: its note and its button's tooltip."""
        return self.session.wait("const b = document.getElementById('side-music');"
                                 "return b && [b.querySelector('.side__music-note').textContent,"
                                 " b.querySelector('[data-music=toggle]').title];", what="the music control")

    def modal_button(self, css=".btn--primary", timeout=30):
        """Clicks a button of the page's open dialog."""
        self.session.click(f"#modal[open] {css}", timeout=timeout)

    def wait_no_modal(self, timeout=30):
        self.session.wait("return !document.querySelector('#modal[open]');", timeout=timeout,
                          what="the dialog closed")

    def native_chooser(self, title, path, folder=False, timeout=30):
        """Answers GTK's file chooser titled `title` with `path`: found with
        xdotool, focused, Ctrl+L, the path typed, Return. A folder is typed
        with its final "/": without it the entry would complete the name with
        a selected "/" and Return would go into the folder instead of
        choosing it."""
        env = self.env()
        end = time.time() + limit(timeout)
        wid = None
        while time.time() < end and not wid:
            # `title` is a pattern; "^$" is a chooser the page gave no title.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                                   capture_output=True, text=True)
            wid = found.stdout.split()[-1] if found.stdout.split() else None
            if not wid:
                time.sleep(0.2)
        expect(wid, f"the file chooser \"{title}\" opened")
        time.sleep(0.5)  # its first paint and the folder it reads
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True, timeout=limit(10))
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], env=env, check=True, timeout=limit(10))
        time.sleep(0.3)
        # On a loaded machine Ctrl+L can land as a plain "l" that opens the
        # location entry with it: select what the entry holds, the path
        # typed next replaces it.
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], env=env, check=True, timeout=limit(10))
        time.sleep(0.2)
        typed = path + "/" if folder and not path.endswith("/") else path
        subprocess.run(["xdotool", "type", "--delay", "5", typed], env=env, check=True, timeout=limit(30))
        time.sleep(0.6)
        self.choosers += 1
        subprocess.run(["import", "-display", f":{self.display}", "-window", "root",
                        os.path.join(shots, f"{self.current:02d}-chooser-{self.choosers}.png")], env=env, timeout=limit(30))
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True, timeout=limit(10))

    # ------------------------------------------------------------ steps

    def sign_in(self):
        s = self.session
        s.wait("const l = document.getElementById('login'); return l && !l.hidden;", timeout=90,
               what="the sign-in screen")
        title = self.text("#login-form h1")
        expect(title == self.sign_in_title, f"the sign-in screen is in the system's language: {title!r}")
        expect(self.settings().get("lang") == self.lang, f"the first start saved \"{self.lang}\"")
        s.type("#login-email", "nadia@kavrin.example")
        s.type("#login-password", "pw")
        s.click("#login-form button[type=submit]")
        # The first-start assistant: the language (German, then the system's
        # again: the side bar's music control follows each at once), the
        # games, the interests.
        s.wait("return !!document.querySelector('#modal[open] form.ob[data-step=lang]');", what="the assistant")
        s.click("#modal [data-ob-lang=de]")
        s.wait("return document.documentElement.lang === 'de';", what="the page in German")
        music = self.music_texts()
        expect(music == ["Menümusik", "Musik stummschalten"], f"the music control in German: {music}")
        s.click(f"#modal [data-ob-lang={self.lang}]")
        s.wait("return document.documentElement.lang === arguments[0];", self.lang, what="the system's language again")
        # The step is drawn again once the site's types came in that language;
        # a click before it would land on the old buttons.
        s.wait("const b = document.querySelector(`#modal [data-ob-lang=${arguments[0]}]`);"
               "return !!b && b.classList.contains('is-on') && !b.disabled;", self.lang,
               what="the language step drawn again")
        music = self.music_texts()
        expect(music == s.run("return [t('music.title'), t('music.mute')];") and music[0] != "Menümusik",
               f"the music control in the system's language: {music}")
        s.click("#modal [data-ob=next]")
        s.wait("return !!document.querySelector('#modal[open] form.ob[data-step=games]');", what="its games step")
        s.click("#modal [data-ob=next]")
        s.wait("return !!document.querySelector('#modal[open] form.ob[data-step=interests]');",
               what="its interests step")
        chosen = s.run("return [...document.querySelectorAll('#modal [data-ob-type]')].slice(0, 2)"
                       ".map((b) => b.getAttribute('data-ob-type'));")
        for key in chosen:
            s.click(f"#modal [data-ob-type='{key}']")
        s.click("#modal [data-ob=next]")
        s.wait("return !document.querySelector('#modal[open]');", what="the assistant closed")
        self.wait_route("home", "[data-screen=home] .home__section", timeout=30)
        saved = self.settings()
        expect(saved.get("onboarded") is True and saved.get("interests") == chosen,
               f"the assistant saved its end and the interests {chosen}: {saved.get('interests')}")
        seen = self.site.requests()
        login = [r for r in seen if r[0] == "POST" and path_of(r[1]).endswith("/auth/login")]
        expect(login and '"password":"pw"' in login[0][2].replace(" ", ""), f"the sign-in reached the site: {login}")
        expect(any(r[0] == "GET" and "/api/launcher/v1/home" in r[1] for r in seen), "the home screen asked the site")
        sections = s.run("return [...document.querySelectorAll('[data-screen=home] [data-section]')]"
                         ".map((e) => e.getAttribute('data-section'));")
        expect(len(sections) >= 2, f"the home screen shows the site's sections: {sections}")

    def server_folder(self):
        s = self.session
        self.server = os.path.join(self.windows, "C", "FXServer", "server-data")
        # Two sub-folders, as a real one has: nothing for the entry to complete.
        os.makedirs(os.path.join(self.server, "resources"))
        os.makedirs(os.path.join(self.server, "cache"))
        with open(os.path.join(self.server, "server.cfg"), "w", encoding="utf-8") as f:
            f.write("endpoint_add_tcp \"0.0.0.0:30120\"\nensure mapmanager\nsv_hostname \"Serveur de test\"\n")
        self.go("#/settings")
        self.wait_route("settings", ".path[data-slot=fivem_server]")
        s.click("[data-action=pick-path][data-slot=fivem_server]")
        self.native_chooser("FiveM server", self.server, folder=True)
        s.wait("const p = document.querySelector('.path[data-slot=fivem_server] .path__state');"
               "return p && p.classList.contains('is-ok');", what="the server folder taken")
        saved = self.settings()
        expect(self.server in json.dumps(saved), f"the settings keep the server folder: {saved}")

    def install(self):
        s = self.session
        if self.session.run("return location.hash;") != "#/project/garage-nord":
            self.go("#/project/garage-nord")
        self.wait_route("project", "[data-tab=versions]")
        self.go("#/project/garage-nord")
        self.wait_route("project", "[data-tab=versions]")
        s.click("[data-tab=versions]")
        s.click(".version:last-child [data-action=install]")
        self.modal_button()
        s.wait("return !!document.querySelector('#queue:not([hidden]) .job, #queue:not([hidden]) [data-code]');",
               what="the queue shows the install")
        s.screenshot(os.path.join(shots, "04-install-progress.png"))
        s.wait("return document.querySelector('#queue').hidden;", timeout=60, what="the install ended")
        res = os.path.join(self.server, "resources", "[orbel]", "garage-nord")
        expect(os.path.isfile(os.path.join(res, "fxmanifest.lua")), f"the resource is on disk in {res}")
        with open(os.path.join(res, "fxmanifest.lua"), encoding="utf-8") as f:
            expect("version '1.0.0'" in f.read(), "version 1.0.0 was installed")
        with open(os.path.join(self.server, "server.cfg"), encoding="utf-8") as f:
            cfg = f.read()
        expect("ensure garage-nord" in cfg.splitlines(), f"server.cfg ensures the resource: {cfg!r}")

    def search_and_review(self):
        s = self.session
        s.click(".side__link[data-nav=explore]")
        self.wait_route("explore", "#ex-q")
        s.type("#ex-q", "garage")
        self.site.wait_request("GET", "q=garage")
        s.wait("const g = document.getElementById('ex-grid'); return g && !g.querySelector('.skeleton')"
               " && !!g.querySelector('[data-open=garage-nord]');", what="the search's answer")
        shown = s.run("return [...document.querySelectorAll('#ex-grid [data-open]')].map((e) => e.dataset.open);")
        expect(set(shown) == {"garage-nord"}, f"the search shows garage-nord alone: {shown}")
        s.click("#ex-grid [data-open=garage-nord]")
        self.wait_route("project", "[data-tab=reviews]")
        s.click("[data-tab=reviews]")
        s.click(".rv__star[data-n='4']")
        s.type(".rv__text", "Propre et bien pensé.")
        s.click("[data-action=rv-send]")
        posted = self.site.wait_request("POST", "/projects/garage-nord/reviews")
        expect('"note":4' in posted[2].replace(" ", ""), f"the site got the rating: {posted}")
        # Read back from the site: the member's own rating and words.
        s.wait("return [...document.querySelectorAll('.rv')].some((e) => e.textContent.includes('Propre et bien pensé.'))"
               " && !!document.querySelector('.rv__unrate');", what="the review shown as the member's own")

    def queue_job(self, code, midway=False):
        """Waits for the queue to show `code` at work and keeps a screenshot
        of it (with `midway`, once its bar is part-way), then waits for its
        end."""
        s = self.session
        # A card at work: the one of an earlier install may still be shown, done.
        at_work = ("return !!document.querySelector(`#queue:not([hidden]) .job[data-job='${arguments[0]}']"
                   ":not(.is-done):not(.is-error)`);")
        # On a loaded machine a job queued behind another can be over before
        # the walk looks for it: the site then has served its download in this
        # step and no card of it is at work.
        end = time.time() + limit(30)
        while not s.run(at_work, code):
            if not midway and self.downloaded(code) and not s.run(at_work, code):
                print(f"{code}'s install was over before the walk saw it at work")
                return self.job_end(code)
            if time.time() > end:
                raise StepFailed(f"the queue never showed {code} at work")
            time.sleep(0.15)
        if midway:
            fill = s.wait("const f = document.querySelector(`.job[data-job='${arguments[0]}'] .bar__fill`);"
                          "const w = f ? parseFloat(f.style.width) : NaN; return w > 0 && w < 100 ? f.style.width : null;",
                          code, timeout=30, what=f"{code}'s download part-way")
            print(f"queue caught at {fill}")
            # The install dialog fades out as the download begins.
            self.wait_no_modal()
        s.screenshot(os.path.join(shots, f"{self.current:02d}-queue-{code}.png"))
        self.job_end(code)

    def downloaded(self, code):
        """Whether the site has served `code`'s archive in this step."""
        return any(m == "GET" and path_of(t).endswith(f"/{code}/download") for m, t, _ in self.site.requests())

    def job_end(self, code):
        """Waits for the end of `code`'s install; fails the step on an error."""
        s = self.session
        # The last card of the project is this install's.
        last = "const all = document.querySelectorAll(`.job[data-job='${arguments[0]}']`); const j = all[all.length - 1];"
        s.wait(last + "return !j || j.classList.contains('is-done') || j.classList.contains('is-error');",
               code, timeout=60, what=f"the end of {code}'s install")
        failed = s.run(last + "return j && j.classList.contains('is-error') ? j.textContent : null;", code)
        expect(not failed, f"{code} installed: {failed}")

    def resource(self):
        return os.path.join(self.server, "resources", "[orbel]", "garage-nord")

    def server_cfg(self):
        with open(os.path.join(self.server, "server.cfg"), encoding="utf-8") as f:
            return f.read().splitlines()

    def install(self):
        s = self.session
        if self.session.run("return location.hash;") != "#/project/garage-nord":
            self.go("#/project/garage-nord")
        self.wait_route("project", "[data-tab=versions]")
        s.click("[data-tab=versions]")
        s.click_found("const v = [...document.querySelectorAll('.version')]"
                      ".find((e) => e.querySelector('.version__name').textContent.trim() === 'v1.0.0');"
                      "return v && v.querySelector('[data-action=install]');", what="version 1.0.0's install button")
        s.click("#modal[open] input[name=inst-accept]")
        self.modal_button()
        self.queue_job("garage-nord", midway=True)
        with open(os.path.join(self.resource(), "fxmanifest.lua"), encoding="utf-8") as f:
            expect("version '1.0.0'" in f.read(), "version 1.0.0 is on disk")
        expect("ensure garage-nord" in self.server_cfg(), f"server.cfg ensures it: {self.server_cfg()}")

    def update(self):
        s = self.session
        s.click(".side__link[data-nav=library]")
        self.wait_route("library", "[data-open=garage-nord], [data-code=garage-nord]")
        s.click(".side__link[data-nav=updates]")
        self.wait_route("updates", "[data-action=check-updates-loud]")
        s.click("[data-action=check-updates-loud]")
        checked = self.site.wait_request("POST", "/updates")
        expect("garage-nord" in checked[2], f"the check asked the site about it: {checked[2][-200:]}")
        # The screen is drawn again once the check has answered.
        s.wait("const b = document.querySelector('[data-action=check-updates-loud]'); return b && !b.disabled;",
               what="the check's end")
        s.click(".upd-row[data-upd=garage-nord] [data-action=install]", timeout=30)
        self.queue_job("garage-nord")
        with open(os.path.join(self.resource(), "fxmanifest.lua"), encoding="utf-8") as f:
            expect("version '1.1.0'" in f.read(), "version 1.1.0 is on disk")
        expect(os.path.isfile(os.path.join(self.resource(), "locales", "fr.lua")), "1.1.0's new file is there")
        expect(self.server_cfg().count("ensure garage-nord") == 1, f"one ensure line: {self.server_cfg()}")

    def ftp_commands(self):
        with open(self.ftp_log, encoding="utf-8") as f:
            return f.read().splitlines()

    def ftp(self):
        s = self.session
        s.click("#top-settings")
        self.wait_route("settings", "#set-ftp [data-action=ftp-add]")
        s.click("#set-ftp [data-action=ftp-add]")
        for css, value in (("#ftp-name", "Serveur de test"), ("#ftp-host", "127.0.0.1"), ("#ftp-port", str(self.ftp_port)),
                           ("#ftp-user", "deploy"), ("#ftp-password", "secret"), ("#ftp-dir", "/resources"),
                           ("#ftp-cfg", "/server.cfg")):
            s.type(f"#modal[open] {css}", value)
        # No trusted certificate on this loopback server: plain FTP.
        if s.run("return document.querySelector('#modal[open] input[name=secure]').checked;"):
            s.click("#modal[open] input[name=secure]")
        self.modal_button()
        self.wait_no_modal()
        s.run("document.querySelectorAll('#toasts .toast').forEach((t) => { t.dataset.seen = '1'; });")
        s.click("#set-ftp .ftp-row [data-action=ftp-test]")
        toast = s.wait("const t = document.querySelector('#toasts .toast:not([data-seen])');"
                       "return t && [t.className, t.textContent];", what="the test's answer")
        expect("toast--ok" in toast[0], f"the server answered the test: {toast}")
        expect("USER deploy" in self.ftp_commands() and "CWD /resources" in self.ftp_commands(),
               f"the test logged in and found the folder: {self.ftp_commands()}")
        expect("secret" not in json.dumps(self.settings()), "the password is not in settings.json")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-ftp-server.png"))
        self.go("#/project/garage-nord")
        self.wait_route("project", "[data-action=ftp-deploy]")
        s.click("[data-action=ftp-deploy][data-code=garage-nord]")
        self.modal_button()
        s.wait("const m = document.querySelector('#modal[open]'); return m && m.querySelector('.fa-circle-check');",
               timeout=60, what="the upload's result")
        remote = os.path.join(self.ftp_root, "resources", "[orbel]", "garage-nord")
        with open(os.path.join(remote, "fxmanifest.lua"), encoding="utf-8") as f:
            expect("version '1.1.0'" in f.read(), "the remote tree holds 1.1.0")
        with open(os.path.join(self.ftp_root, "server.cfg"), encoding="utf-8") as f:
            cfg = f.read().splitlines()
        expect("ensure garage-nord" in cfg and "ensure chat" in cfg, f"the remote server.cfg ensures it: {cfg}")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-ftp-sent.png"))
        self.modal_button()
        self.wait_no_modal()

    def uninstall(self):
        s = self.session
        self.go("#/project/garage-nord")
        self.wait_route("project", "[data-tab=install]")
        s.click("[data-tab=install]")
        s.click("[data-action=uninstall][data-code=garage-nord]")
        self.modal_button(".btn--danger")
        s.wait("return !document.querySelector('[data-action=uninstall][data-code=garage-nord]');",
               what="the project no longer installed")
        expect(not os.path.exists(self.resource()), "the resource folder is gone")
        expect(not any("garage-nord" in line for line in self.server_cfg()),
               f"server.cfg no longer names it: {self.server_cfg()}")

    def pack(self):
        s = self.session
        s.click(".side__link[data-nav=packs]")
        self.wait_route("packs", f"[data-pack={PACK_CODE}]")
        s.click(f"[data-pack={PACK_CODE}]")
        self.wait_route("pack", f"[data-screen=pack][data-code={PACK_CODE}] [data-action=pack-install]")
        order = s.run("return [...document.querySelectorAll('[data-screen=pack] [data-open]')].map((e) => e.dataset.open)"
                      ".filter((c, i, all) => all.indexOf(c) === i);")
        expect(len(order) == 2, f"the pack holds two projects: {order}")
        s.click("[data-action=pack-install]")
        s.click("#modal[open] input[name=inst-accept]")
        self.modal_button()
        for code in order:
            self.queue_job(code)
        s.wait("return !!document.querySelector('[data-screen=pack] .pack-page__done');", timeout=30,
               what="the pack shown as installed")
        self.site.wait_request("POST", f"/packs/{PACK_CODE}/installed")
        downloads = [path_of(t).split("/")[-2] for m, t, _ in self.site.requests()
                     if m == "GET" and path_of(t).endswith("/download")]
        expect(downloads == order, f"the projects downloaded in the pack's order {order}: {downloads}")
        installed = s.run_async("const done = arguments[arguments.length - 1];"
                                "OrbelShell.core.invoke('installed_list').then((l) => done(l.map((r) => r.code)), "
                                "(e) => done(String(e)));")
        expect(all(code in installed for code in order), f"both are installed: {installed}")

    def member(self):
        s = self.session
        self.go("#/project/garage-nord")
        self.wait_route("project", "[data-user=Brume]")
        s.click("[data-user=Brume]")
        self.wait_route("user", "[data-action=follow][data-name=Brume]")
        s.click("[data-action=follow][data-name=Brume]")
        s.wait("const b = document.querySelector('[data-action=follow][data-name=Brume]'); return b && b.dataset.on === '1';",
               what="the follow shown")
        self.site.wait_request("POST", "/users/follow?name=Brume")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-member-followed.png"))
        # The bell: one unread notification, opened onto its project.
        s.wait("const n = document.getElementById('bell-n'); return n && !n.hidden && n.textContent.trim() === '1';",
               what="the bell's unread count")
        s.click("#bell")
        s.click(".notif.is-new")
        s.wait("return location.hash === '#/project/garage-nord';", what="the notification's project")
        self.wait_route("project", "[data-tab=overview]")
        self.site.wait_request("POST", "/me/notifications/read")
        s.wait("const n = document.getElementById('bell-n'); return n && n.hidden;", what="the bell read")

    def deep_link(self):
        s = self.session
        code = PACK_CODE
        second = subprocess.run([launcher, f"zediverarevov://pack/{code}"], env=self.env(), capture_output=True,
                                text=True, timeout=limit(60))
        expect(second.returncode == 0, f"the second start handed over and ended: {second.returncode} {second.stderr}")
        s.wait("return location.hash === '#/pack/' + arguments[0];", code, what="the pack's page from the link")
        self.wait_route("pack", "[data-screen=pack], .pack")

    def studio(self):
        s = self.session
        code = "parking-souterrain"
        archive = os.path.join(self.home, "parking-souterrain-1.0.0.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("parking-souterrain/fxmanifest.lua",
                       "fx_version 'cerulean'\ngame 'gta5'\nversion '1.0.0'\nclient_script 'client.lua'\n")
            z.writestr("parking-souterrain/client.lua", "print('Parking souterrain')\n")
        logo = os.path.join(self.home, "logo-parking.png")
        write_png(logo, 64, 64, (200, 60, 140))
        # The upload progress the program sends to the page.
        s.run("window.__walkUploads = [];"
              "OrbelShell.event.listen('orbel://upload', (e) => window.__walkUploads.push(e.payload));")

        s.click(".side__link[data-nav=studio]")
        self.wait_route("studio", "#view a[href='#/edit/new']")
        s.click("#view a[href='#/edit/new']")
        s.click("[data-st=type-pick][data-type=fivem_resource]")
        s.type("#st-f-titre", "Parking souterrain")
        s.type("#st-f-resume", "Un parking sur deux niveaux pour ton serveur.")
        s.click("#st-infos [data-st=step-next]")
        s.type("#st-f-description", "Un parking souterrain sur **deux niveaux**, avec barrière et tickets.")
        s.click("#st-infos [data-st=step-next]")
        s.click("#st-infos button[data-intent=draft]")
        s.wait("return location.hash === '#/edit/' + arguments[0];", code, what="the new project's editor")
        created = self.site.wait_request("POST", "/studio/projects")
        expect("Parking souterrain" in created[2], f"the site got the project: {created[1]}")

        # The version's archive, through the file chooser.
        s.click("[data-st=tab][data-key=versions]")
        s.click("#st-version [data-st=pick-archive]")
        # The page's choosers have no title: GTK names them after the program.
        self.native_chooser("^orbel-launcher$", archive)
        s.wait("return document.getElementById('st-version').dataset.archive === arguments[0];", archive,
               what="the archive chosen")
        s.type("#st-version textarea[name=new_changelog]", "- Première version")
        s.click("#st-version button[type=submit]")
        sent = self.site.wait_request("POST", f"/studio/projects/{code}/versions")
        expect('filename="parking-souterrain-1.0.0.zip"' in sent[2], "the archive went to the site")
        s.wait("return [...document.querySelectorAll('.st-version, .version')].some((e) => e.textContent.includes('v1.0.0'));",
               what="the version in the history")

        # The logo.
        s.click("[data-st=tab][data-key=medias]")
        s.click("[data-st=media-pick][data-field=image_logo]")
        self.native_chooser("^orbel-launcher$", logo)
        sent = self.site.wait_request("POST", f"/studio/projects/{code}/media")
        expect('name="image_logo"' in sent[2], "the logo went to the site")
        s.wait("const i = document.querySelector('.st-slot--logo .st-slot__pic img'); return i && i.complete && i.naturalWidth === 64;",
               what="the logo shown")
        uploads = s.run("return window.__walkUploads;")
        expect(len(uploads) >= 2 and all(u["sent"] == u["total"] > 0 for u in uploads[-2:]),
               f"both uploads reported their progress to the page: {uploads}")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-studio-logo.png"))

        # Submitted, then approved from the moderation screen.
        s.click("[data-st=tab][data-key=parametres]")
        s.click("[data-st=status][data-to=submit]")
        self.site.wait_request("POST", f"/studio/projects/{code}/status")
        s.click(".side__link[data-nav=moderation]")
        self.wait_route("moderation", f"[data-st=mod][data-do=approve][data-code={code}]")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-moderation-queue.png"))
        s.click(f"[data-st=mod][data-do=approve][data-code={code}]")
        approved = self.site.wait_request("POST", f"/moderation/{code}")
        expect('"do":"approve"' in approved[2].replace(" ", ""), f"approved: {approved[2][-80:]}")
        s.wait("return !document.querySelector(`[data-st=mod][data-code='${arguments[0]}']`);", code,
               what="the project left the queue")

        # The settings tab of the published project shares it.
        self.go(f"#/edit/{code}")
        s.click("[data-st=tab][data-key=parametres]")
        share = s.wait("const p = document.querySelector('.st-share'); return p && p.textContent;", what="the share panel")
        expect(code in share, f"the share panel names the project: {share[:200]}")

    def translations(self):
        """The studio's translations panel against the site: a Russian
        translation added, edited and removed; each change reaches the site
        and shows in the panel, at the window's size and at 960 × 620."""
        s = self.session
        code = "parking-souterrain"
        panel = "#st-translations"
        block = f"{panel} details[data-lang=ru]"
        self.go(f"#/edit/{code}")
        s.click("[data-st=tab][data-key=infos]")
        s.wait("return !!document.querySelector(arguments[0] + ' #st-tr-lang');", panel, what="the translations panel")

        def offered():
            return s.run("return [...document.querySelectorAll('#st-tr-lang option')].map((o) => o.value);")

        def count():
            return self.text(f"{panel} .st-trs__title .count")

        # The site's languages, but the project's own (the interface's when
        # it was created).
        own = s.run("return document.getElementById('st-f-langue').value;")
        free = [lang for lang in ("en", "ru", "ja") if lang != own]
        expect(own != "ru" and offered() == free and count() == "0",
               f"no translation yet, the site's languages but the project's own ({own}) offered: {offered()} {count()!r}")

        def sent():
            """The body of the next translation request (its log entry's last line)."""
            request = self.site.wait_request("POST", f"/studio/projects/{code}/translations")
            self.site.begin()
            return json.loads(request[2].strip().splitlines()[-1])

        # Added. WebKitWebDriver cannot click an option of a <select>: the
        # choice is made as the list makes it.
        s.run("const l = document.getElementById('st-tr-lang'); l.value = 'ru';"
              "l.dispatchEvent(new Event('change', {bubbles: true}));")
        s.type(f"{panel} .st-tr--new [data-field=titre]", "Подземная парковка")
        s.type(f"{panel} .st-tr--new [data-field=resume]", "Двухуровневая парковка для твоего сервера.")
        s.type(f"{panel} .st-tr--new [data-field=description]", "Подземная парковка на **двух уровнях**.")
        s.click(f"{panel} .st-tr--new [data-st=tr-save]")
        body = sent()
        expect(body == {"langue": "ru", "titre": "Подземная парковка", "resume": "Двухуровневая парковка для твоего сервера.",
                        "description": "Подземная парковка на **двух уровнях**."}, f"the site got the translation: {body}")
        s.wait("return !!document.querySelector(arguments[0]);", block, what="the Russian translation in the panel")
        head = self.text(f"{block} summary")
        expect(head == "РусскийПодземная парковка", f"its block names the language and the title: {head!r}")
        rest = [lang for lang in free if lang != "ru"]
        expect(offered() == rest and count() == "1", f"Russian is no longer offered: {offered()} {count()!r}")
        s.click(f"{block} summary")
        s.wait("return document.querySelector(arguments[0]).open;", block, what="the block open")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-translation-added.png"))

        # Edited: the title typed again, the rest kept.
        s.type(f"{block} [data-field=titre]", "Парковка под землёй")
        s.click(f"{block} [data-st=tr-save]")
        body = sent()
        expect(body.get("langue") == "ru" and body.get("titre") == "Парковка под землёй"
               and body.get("description") == "Подземная парковка на **двух уровнях**.",
               f"the site got the edit: {body}")
        s.wait("const b = document.querySelector(arguments[0]);"
               "return b && b.querySelector('summary').textContent === 'РусскийПарковка под землёй';", block,
               what="the new title in the panel")
        # At the smallest window too.
        rect = s._call("GET", "/window/rect")
        s._call("POST", "/window/rect", {"width": 960, "height": 620})
        s.wait("return innerWidth === 960 && innerHeight === 620;", what="a 960 × 620 window")
        s.click(f"{block} summary")
        s.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});", panel)
        s.screenshot(os.path.join(shots, f"{self.current:02d}-translation-960.png"))
        s._call("POST", "/window/rect", {"width": rect["width"], "height": rect["height"]})

        # Removed, once confirmed.
        s.click(f"{block} [data-st=tr-delete]")
        s.wait("return !!document.querySelector('#modal[open] .btn--danger');", what="the removal's confirmation")
        s.screenshot(os.path.join(shots, f"{self.current:02d}-translation-remove.png"))
        self.modal_button(".btn--danger")
        body = sent()
        expect(body == {"langue": "ru", "delete": 1}, f"the site got the removal: {body}")
        s.wait("return !document.querySelector(arguments[0]);", block, what="the translation gone from the panel")
        expect(offered() == free and count() == "0", f"Russian is offered again: {offered()} {count()!r}")

    def autodownloader(self):
        self.go("#/project/autodownloader")
        self.wait_route("project", "[data-tab=overview]")
        self.site.wait_request("GET", "/projects/autodownloader?")
        # The title, or the logo that stands for it.
        title = self.session.wait("const h = document.querySelector('.detail__hero .hero__title, .detail__hero .hero__logo');"
                                  "return h && (h.getAttribute('data-fallback-title') || h.textContent.trim());",
                                  what="the project's title")
        expect(title == "Autodownloader", f"the project's own page: {title!r}")

    def japanese(self):
        s = self.session
        s.click("#top-settings")
        self.wait_route("settings", "#set-lang")
        # WebKitWebDriver cannot click an option of a <select> (its list is a
        # native menu): the choice is made as the list makes it.
        s.run("const l = document.getElementById('set-lang'); l.value = 'ja';"
              "l.dispatchEvent(new Event('change', {bubbles: true}));")
        s.wait("return document.documentElement.lang === 'ja';", what="the page in Japanese")
        s.click(".side__link[data-nav=home]")
        self.wait_route("home", "[data-screen=home] .home__section")
        label = self.text(".side__link[data-nav=library] span")
        expect(label and any("\u3040" <= ch <= "\u9fff" for ch in label), f"the side bar in Japanese: {label!r}")
        music = self.music_texts()
        expect(music == ["メニュー音楽", "音楽をミュート"], f"the music control in Japanese: {music}")
        expect(self.settings().get("lang") == "ja", "the choice is saved")

    def games(self):
        s = self.session
        s.click(".side__link[data-nav=games]")
        self.wait_route("games", "[data-screen=games]")

    def dialog_terms(self):
        """At 1280 × 800, the two-file install dialog refused unticked: its
        terms box, below the fold of the dialog's scroll area, comes into view
        with the focus, and the toast that says why is drawn in a room the
        dialog leaves above its buttons, over nothing of its body (in the
        toast's own colour, above the dialog)."""
        s = self.session
        s._call("POST", "/window/rect", {"width": 1280, "height": 800})
        s.wait("return innerWidth === 1280 && innerHeight === 800;", what="a 1280 × 800 window")
        self.go("#/project/radio-ls")
        self.wait_route("project", ".detail [data-action=install]")
        s.click(".detail [data-action=install]")
        s.wait("return !!document.querySelector('#modal[open] input[name=inst-accept]');", what="the install dialog")
        box = ("const body = document.querySelector('#modal .modal__body').getBoundingClientRect();"
               "const r = document.querySelector('#modal .inst-accept').getBoundingClientRect();"
               "return r.top >= body.top - 1 && r.bottom <= body.bottom + 1;")
        expect(not s.run(box), "the terms box starts below the fold of the dialog")
        s.run("document.querySelectorAll('#toasts .toast').forEach((t) => t.remove());")
        self.modal_button()
        said = s.wait("const t = document.querySelector('#toasts .toast--info'); return t && t.textContent;",
                      what="the toast of the refusal")
        s.wait(box, what="the terms box brought into view")
        focused = s.run("return document.activeElement && document.activeElement.name;")
        expect(focused == "inst-accept", f"the terms box has the focus: {focused!r}")
        # The same toast over the open dialog, alone (the refusal's own goes
        # after a few seconds, which would move it) and at rest, kept long
        # enough for the window to paint it: between the dialog's body and
        # its buttons, inside its width, it shows its own colour, #2f2058,
        # on the dialog's #241743.
        toast = s.run("document.querySelectorAll('#toasts .toast').forEach((t) => t.remove());"
                      "const t = window.ORBLN.toast(arguments[0], 'info', 60000);"
                      "t.getAnimations().forEach((a) => a.finish());"
                      "const r = t.getBoundingClientRect(); const d = document.getElementById('modal');"
                      "const body = d.querySelector('.modal__body').getBoundingClientRect();"
                      "const foot = d.querySelector('.modal__foot').getBoundingClientRect(); const box = d.getBoundingClientRect();"
                      "return [r.left, r.top, r.height, r.bottom, r.right, body.bottom, foot.top, box.left, box.right];", said)
        expect(toast[1] >= toast[5] - 1 and toast[3] <= toast[6] + 1,
               f"the toast lies between the dialog's body and its buttons: {toast}")
        expect(toast[0] >= toast[7] and toast[4] <= toast[8], f"the toast lies inside the dialog's width: {toast}")
        shot = os.path.join(shots, f"{self.current:02d}-terms-toast.png")
        end, rgb = time.time() + 20, None
        while time.time() < end:
            s.screenshot(shot)
            rgb = png_pixel(shot, int(toast[0]) + 8, int(toast[1] + toast[2] / 2))
            if all(abs(got - want) <= 12 for got, want in zip(rgb, (0x2f, 0x20, 0x58))):
                break
            time.sleep(0.5)
        expect(all(abs(got - want) <= 12 for got, want in zip(rgb, (0x2f, 0x20, 0x58))),
               f"the toast \"{said}\" is drawn above the dialog: {rgb}")
        expect(s.run("return document.getElementById('modal').open;"), "the dialog stays open")
        s.click("#modal[open] .modal__foot .btn--ghost")
        self.wait_no_modal()


def main():
    os.makedirs(shots, exist_ok=True)
    for old in os.listdir(shots):
        os.remove(os.path.join(shots, old))
    open(launcher_log, "w").close()
    available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    locale = next((entry for entry in LOCALES if entry[0] in available), ("C.UTF-8", "en", "Sign in"))
    with tempfile.TemporaryDirectory(prefix="orbel-walk-") as home:
        walk = Walk(home, locale)
        began = time.time()
        try:
            try:
                walk.start()
            except BaseException:
                death = walk.death()
                print(f"the walk could not start: {death}" if death else "the walk could not start", flush=True)
                print_log_tail()
                raise
            steps = [(1, "sign-in-home", walk.sign_in), (2, "search-review", walk.search_and_review),
                     (3, "server-folder", walk.server_folder), (4, "install", walk.install),
                     (5, "update", walk.update), (6, "ftp", walk.ftp), (7, "uninstall", walk.uninstall),
                     (8, "pack", walk.pack), (9, "member-bell", walk.member), (10, "deep-link", walk.deep_link),
                     (11, "studio", walk.studio), (12, "translations", walk.translations),
                     (13, "autodownloader", walk.autodownloader), (14, "japanese", walk.japanese),
                     (15, "games", walk.games), (16, "dialog-terms", walk.dialog_terms)]
            wanted = os.environ.get("WALK_STEPS")
            for n, name, fn in steps:
                if not wanted or str(n) in wanted.split(","):
                    walk.step(n, name, fn)
        finally:
            walk.stop()
        print(f"walk took {time.time() - began:.0f} s")
    if walk.failures:
        print(f"{len(walk.failures)} step(s) failed:")
        for f in walk.failures:
            print("  " + f)
        raise SystemExit(1)
    print("page walk passed")


if __name__ == "__main__":
    main()
