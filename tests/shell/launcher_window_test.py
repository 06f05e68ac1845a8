#!/usr/bin/env python3
"""The real launcher (embedded page, real back end) against the test web site
under Xvfb: a first start comes up on the sign-in screen in the system's
language and saves that language; after a sign-in by hand, a start comes up on
the home screen with the session. Screenshots are kept in OUTPUT_DIR.

Run it under scripts/test-env (the session token goes to the keyring).

usage: launcher_window_test.py LAUNCHER INVOKE FAKE_SITE OUTPUT_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from window_support import Output, check, finish, start_xvfb, stop

launcher, invoke, fake_site, out_dir = sys.argv[1:5]


def requests(site):
    site.drain()
    return [line for line in site.seen if line.startswith(("GET ", "POST ", "PUT ", "PATCH ", "DELETE "))]


def start_and_shoot(env, n, shot):
    """Starts the launcher, waits for its first screen, keeps a screenshot and
    stops it; gives what the launcher reported."""
    window = subprocess.Popen([launcher], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        out = Output("launcher", window.stdout)
        ready = out.wait_for(lambda line: line.startswith("page ready: "), 120)
        if ready is not None:
            time.sleep(3)  # the first paint after the splash, even on a loaded machine
            subprocess.run(["import", "-display", f":{n}", "-window", "root", shot], env=env, timeout=30)
            print("screenshot:", shot)
        return ready
    finally:
        stop(window)


# A system language the machine has, and the interface language a first
# start must choose for it; a machine with no other locale than C is English.
LOCALES = [("pt_BR.utf8", "br"), ("de_DE.utf8", "de"), ("es_ES.utf8", "es"), ("ko_KR.utf8", "kr"),
           ("fr_FR.utf8", "fr")]
available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
system_locale, system_lang = next(((loc, code) for loc, code in LOCALES if loc in available), ("C.UTF-8", "en"))

xvfb = site = None
with tempfile.TemporaryDirectory(prefix="orbel-launcher-") as home:
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    data = os.path.join(home, "data")
    settings_file = os.path.join(data, "Orbel Launcher", "settings.json")
    port_file = os.path.join(home, "site.port")
    try:
        site = subprocess.Popen([fake_site, "--port-file", port_file], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        site_out = Output("site", site.stderr)
        for _ in range(300):
            if os.path.exists(port_file) or site.poll() is not None:
                break
            time.sleep(0.1)
        with open(port_file, encoding="utf-8") as f:
            port = f.read().strip()

        xvfb, n = start_xvfb()

        env = dict(os.environ)
        env.update({
            "DISPLAY": f":{n}",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": data,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "ORBLN_WINDOWS_ROOT": os.path.join(home, "windows"),
            "ORBLN_API_BASE": f"http://127.0.0.1:{port}/api/launcher/v1/",
            "ORBEL_REPORT_PAGE": "1",
            # The web view takes its preferred language from the C library's
            # locale.
            "LC_ALL": system_locale,
            "ASAN_OPTIONS": "detect_leaks=0",
            "UBSAN_OPTIONS": "print_stacktrace=1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
            "NO_PROXY": "127.0.0.1,localhost",
        })

        # A first start: no settings, no session.
        ready = start_and_shoot(env, n, os.path.join(out_dir, "launcher-first-start.png"))
        check(ready == "page ready: sign-in", f"a first start shows the sign-in screen: {ready}")
        # The page chose the language from the system and saved it through
        # the dispatcher into the settings file.
        try:
            with open(settings_file, encoding="utf-8") as f:
                lang = json.load(f).get("lang")
        except (OSError, ValueError) as err:
            lang = f"unreadable settings: {err}"
        check(lang == system_lang, f"the system's {system_locale} was saved as \"{system_lang}\": {lang}")
        # Types and categories went through api_get to the site.
        seen = requests(site_out)
        for path in ("types", "categories"):
            check(any(line.startswith(f"GET /api/launcher/v1/{path}") for line in seen),
                  f"the page's api_get of {path} reached the site: {seen}")

        # Signed in by hand: the next start finds the session and shows home.
        login = subprocess.run([invoke, "auth_login", '{"email":"nadia@kavrin.example","password":"pw"}'],
                               env=env, capture_output=True, text=True, timeout=60)
        check(login.returncode == 0, f"the sign-in by hand worked: {login.stdout} {login.stderr}")
        ready = start_and_shoot(env, n, os.path.join(out_dir, "launcher-signed-in.png"))
        check(ready == "page ready: shell home", f"a signed-in start shows the home screen: {ready}")
        studio = site_out.wait_for(lambda line: line.startswith("GET /api/launcher/v1/studio"), 30)
        check(studio is not None, f"the studio rights of the signed-in user were asked for: {requests(site_out)}")
    finally:
        stop(xvfb)
        stop(site)

finish("launcher window test passed")
