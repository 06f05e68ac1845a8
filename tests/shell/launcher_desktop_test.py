#!/usr/bin/env python3
"""The real launcher on a private desktop session under Xvfb, as the desktop
meets it: its first start registers the "zediverarevov" link handler (the
entry and the default that the real xdg-mime reads); the settings switch
"Lancer au démarrage du PC" writes and removes the autostart entry, in French
and in English (screenshots of the switch and its toast); a link opened with
the real xdg-open reaches the running window (the page's "orbel://link"
event) and, when none runs, starts the launcher with it.

Run it under scripts/test-env (a session bus of its own).

usage: launcher_desktop_test.py LAUNCHER FAKE_SITE OUTPUT_DIR
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "walk"))
from webdriver import Driver, WebDriverError  # noqa: E402
from window_support import Output, check, finish, start_xvfb, stop  # noqa: E402

launcher, fake_site, out_dir = sys.argv[1:4]
launcher = os.path.realpath(launcher)
ENTRY = "com.kavrin.zediverarevov.desktop"
LINK = "zediverarevov://pack/NORDPACK"

# What the settings screen says, per language.
TEXTS = {
    "fr": {"label": "Lancer au démarrage du PC",
           "on": "Le Orbel Launcher se lancera avec ta session.",
           "off": "Le Orbel Launcher ne se lancera plus avec ta session."},
    "en": {"label": "Launch when the PC starts",
           "on": "Orbel Launcher will start with your session.",
           "off": "Orbel Launcher will no longer start with your session."},
}


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def launchers(home):
    """Process ids of our launchers running with this home."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != launcher:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"HOME={home}".encode() in env:
            found.append(int(pid))
    return found


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def wait_until(pred, timeout, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def toasts(s):
    return s.run("return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent.trim());")


def settings_screen(s, lang, home, env):
    texts = TEXTS[lang]
    entry = os.path.join(home, "config", "autostart", ENTRY)
    s.run("location.hash = '#/settings';")
    s.wait("const b = document.getElementById('set-autostart'); return b && !b.disabled;", timeout=60,
           what="the autostart switch enabled")
    label = s.run("return document.getElementById('set-autostart').closest('.set-row').textContent;")
    check(texts["label"] in (label or ""), f"{lang}: the switch says {texts['label']!r}: {label!r}")
    check(s.run("return document.getElementById('set-autostart').checked;") is False, f"{lang}: off at first")

    s.click("#set-autostart")
    s.wait("return document.querySelectorAll('#toasts .toast').length >= 1;", what="the toast")
    shown = toasts(s)
    check(shown and shown[-1] == texts["on"], f"{lang}: the toast says {texts['on']!r}: {shown}")
    written = wait_until(lambda: read(entry), 10)
    check(written is not None and f"\nExec={launcher} --autostart\n" in written,
          f"{lang}: the autostart entry runs this launcher with --autostart: {written!r}")
    s.screenshot(os.path.join(out_dir, f"settings-autostart-{lang}.png"))
    print("screenshot:", os.path.join(out_dir, f"settings-autostart-{lang}.png"))
    check(s.run("return document.getElementById('set-autostart').checked;") is True, f"{lang}: shown on")

    s.wait("return !document.getElementById('set-autostart').disabled;", what="the switch usable again")
    s.click("#set-autostart")
    s.wait("return [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent.trim() === arguments[0]);",
           texts["off"], what=f"the toast {texts['off']!r}")
    check(wait_until(lambda: not os.path.exists(entry), 10), f"{lang}: switching off removed the entry")


def link_reaches_the_running_window(s, env):
    s.run_async("const done = arguments[arguments.length - 1]; window.__links = [];"
                "OrbelShell.event.listen('orbel://link', (e) => window.__links.push(e.payload)).then(() => done(true));")
    opened = subprocess.run(["xdg-open", LINK], env=env, capture_output=True, text=True, timeout=120)
    check(opened.returncode == 0, f"xdg-open handed the link over: {opened.returncode} {opened.stderr[-500:]}")
    try:
        links = s.wait("return window.__links.length ? window.__links : null;", timeout=30,
                       what="the page's orbel://link event")
    except WebDriverError as err:
        links = str(err)
    check(links == [LINK], f"the page got the link once as orbel://link: {links}")
    try:
        s.wait("return location.hash === '#/pack/NORDPACK';", timeout=30, what="the pack's page")
    except WebDriverError as err:
        check(False, str(err))


def link_starts_the_launcher(home, env, site_out):
    check(not launchers(home), f"no launcher runs before: {launchers(home)}")
    opener = subprocess.Popen(["xdg-open", LINK], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = Output("xdg-open", opener.stderr)
    started = wait_until(lambda: launchers(home), 60)
    try:
        check(len(started) == 1, f"xdg-open started one launcher: {started}")
        if started:
            check(cmdline(started[0]) == [launcher, LINK], f"with the link as its argument: {cmdline(started[0])}")
        ready = out.wait_for(lambda line: line.startswith("page ready: "), 120)
        check(ready is not None, "the page started")
        asked = site_out.wait_for(lambda line: line.startswith("GET /api/launcher/v1/packs/NORDPACK"), 60)
        check(asked is not None, "the page opened the link's pack (the site was asked for it)")
    finally:
        for pid in started:
            os.kill(pid, signal.SIGTERM)
        try:
            opener.wait(timeout=30)
        except subprocess.TimeoutExpired:
            stop(opener)
    check(opener.returncode == 0, f"xdg-open ended with the launcher: {opener.returncode}")


def main():
    xvfb = site = driver = None
    with tempfile.TemporaryDirectory(prefix="orbel-desktop-") as home:
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        port_file = os.path.join(home, "site.port")
        try:
            site = subprocess.Popen([fake_site, "--port-file", port_file], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            site_out = Output("site", site.stderr)
            wait_until(lambda: os.path.exists(port_file) or site.poll() is not None, 30, 0.1)
            port = read(port_file).strip()
            xvfb, n = start_xvfb()
            env = {k: v for k, v in os.environ.items()
                   if k not in ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG",
                                "WAYLAND_DISPLAY", "WEBKIT_DISABLE_COMPOSITING_MODE")}
            env.update({
                "DISPLAY": f":{n}",
                "HOME": home,
                "XDG_RUNTIME_DIR": runtime,
                "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"),
                # No browser to fall back on when no handler is found.
                "BROWSER": "false",
                "ORBLN_WINDOWS_ROOT": os.path.join(home, "windows"),
                "ORBLN_API_BASE": f"http://127.0.0.1:{port}/api/launcher/v1/",
                "ORBEL_REPORT_PAGE": "1",
                "LC_ALL": "C.UTF-8",
                "ASAN_OPTIONS": "detect_leaks=0",
                "UBSAN_OPTIONS": "print_stacktrace=1",
                "NO_AT_BRIDGE": "1",
                "NO_PROXY": "127.0.0.1,localhost",
                "GTK_THEME": "Adwaita",
            })
            settings = os.path.join(home, "data", "Orbel Launcher", "settings.json")
            os.makedirs(os.path.dirname(settings))
            handler = os.path.join(home, "data", "applications", ENTRY)
            mimeapps = os.path.join(home, "config", "mimeapps.list")
            driver = Driver(env)
            first_stamp = None
            for lang in ("fr", "en"):
                with open(settings, "w", encoding="utf-8") as f:
                    json.dump({"lang": lang, "onboarded": True}, f)
                s = driver.new_session(launcher, ["--automation"])
                try:
                    # The sign-in screen the first time; the page remembers it was skipped.
                    shown = s.wait("const l = document.getElementById('login'), h = document.getElementById('shell');"
                                   "return l && !l.hidden ? 'login' : h && !h.hidden ? 'shell' : null;", timeout=120,
                                   what="the sign-in screen or the shell")
                    if shown == "login":
                        s.click("#login-skip")
                    s.wait("const l = document.getElementById('shell'); return l && !l.hidden;", what="the shell")
                    stamp = [os.stat(p).st_ino if os.path.exists(p) else None for p in (handler, mimeapps)]
                    if first_stamp is None:
                        first_stamp = stamp
                        text = read(handler) or ""
                        check(f"\nExec={launcher} %u\n" in text and "\nMimeType=x-scheme-handler/zediverarevov;\n" in text,
                              f"the link handler runs this launcher with the link: {text!r}")
                        check(read(mimeapps) == f"[Default Applications]\nx-scheme-handler/zediverarevov={ENTRY}\n",
                              f"the default handler line: {read(mimeapps)!r}")
                        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/zediverarevov"],
                                               env=env, capture_output=True, text=True, timeout=60).stdout.strip()
                        check(query == ENTRY, f"xdg-mime finds it as the default: {query!r}")
                    else:
                        check(stamp == first_stamp, f"a later start leaves both files as they are: {stamp} {first_stamp}")
                    settings_screen(s, lang, home, env)
                    if lang == "fr":
                        link_reaches_the_running_window(s, env)
                finally:
                    s.delete()
                ended = wait_until(lambda: not launchers(home), 30)
                if not ended:
                    for pid in launchers(home):
                        os.kill(pid, signal.SIGTERM)
                    check(False, "the launcher ended with its session")
            link_starts_the_launcher(home, env, site_out)
        finally:
            if driver is not None:
                driver.close()
            stop(xvfb)
            stop(site)
    finish("launcher desktop test passed")


if __name__ == "__main__":
    main()
