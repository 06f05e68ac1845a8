#!/usr/bin/env python3
"""Screenshots of the launcher's screens in its real window, under Xvfb,
against the demonstration site: each screen in French and German at
1280 × 800 and 960 × 620, for a person to look at. It drives the window as
tests/walk/page_walk.py does (its sign-in first), then, with the site
stopped, the screens that must show the site's absence.

Run it under scripts/test-env from the source tree:

    scripts/test-env python3 -B tools/page/window_shots.py \\
        build/dev/src/shell/orbel-launcher build/dev/tests/support/fake_site/orbel-fake-site \\
        tests/ftp/ftp_server.py OUTPUT_DIR

The pictures go to OUTPUT_DIR/shots, named screen-lang-width.png.
"""
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "walk"))
import page_walk as pw  # noqa: E402  (reads its arguments from sys.argv)

SIZES = [(1280, 800), (960, 620)]
LANGS = ["fr", "de"]
MEMBER = "Brume"


# Steam games on the emulated PC, for the store cards and "Reprendre": one
# played seconds ago, one with a long name, one never played.
STEAM_GAMES = [("1145350", "Hades II", 20), ("2608970", "Assassin's Creed Mirage Deluxe Edition", None),
               ("1174180", "Red Dead Redemption 2", None)]


def seed_steam(walk):
    with open(os.path.join(walk.windows, "registry.reg"), "w", encoding="utf-8") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Valve\\Steam]\r\n"
                "\"SteamPath\"=\"C:/Program Files (x86)/Steam\"\r\n\r\n")
    apps = os.path.join(walk.windows, "C", "Program Files (x86)", "Steam", "steamapps")
    played = {}
    for appid, name, seconds in STEAM_GAMES:
        os.makedirs(os.path.join(apps, "common", name), exist_ok=True)
        with open(os.path.join(apps, f"appmanifest_{appid}.acf"), "w", encoding="utf-8") as f:
            f.write(f'"AppState" {{ "appid" "{appid}" "name" "{name}" "installdir" "{name}" "StateFlags" "4" }}')
        if seconds is not None:
            played[f"steam:{appid}"] = {"seconds": seconds, "last": int(time.time()) - 30}
    os.makedirs(os.path.join(walk.data, "Orbel Launcher"), exist_ok=True)
    with open(os.path.join(walk.data, "Orbel Launcher", "store_playtime.json"), "w", encoding="utf-8") as f:
        json.dump(played, f)


def main():
    os.makedirs(pw.shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="orbel-shots-") as home:
        walk = pw.Walk(home, ("C.UTF-8", "en", "Sign in"))
        os.makedirs(walk.windows, exist_ok=True)
        seed_steam(walk)
        s = None
        try:
            walk.start()
            walk.step(1, "sign-in-home", walk.sign_in)
            s = walk.session

            def shot(name, settle=True):
                # Past the toasts' entry and any picture still on its way.
                if settle:
                    s.wait("return !document.querySelector('#view .skeleton, #view .is-loading');", timeout=20,
                           what="the screen drawn")
                    s.run("return new Promise((r) => setTimeout(r, 400));")
                s.screenshot(os.path.join(pw.shots, f"{name}-{lang}-{width}.png"))
                print("shot", name, lang, width, flush=True)

            def screen(route, css, name, down=None):
                walk.go(route)
                s.wait("return !!document.querySelector(arguments[0]);", css, timeout=30, what=name)
                if down:
                    # The part of the screen that changed, at the top of the view.
                    s.run("const e = document.querySelector(arguments[0]);"
                          "if (e) e.scrollIntoView({block: 'start', behavior: 'instant'});", down)
                shot(name)

            def close_modal():
                s.run("const m = document.getElementById('modal'); if (m.open) m.close();")
                s.run("document.querySelectorAll('#toasts .toast').forEach((t) => t.remove());")

            def set_lang(code):
                walk.go("#/settings")
                walk.wait_route("settings", "#set-lang")
                s.run("const l = document.getElementById('set-lang'); l.value = arguments[0];"
                      "l.dispatchEvent(new Event('change', {bubbles: true}));", code)
                s.wait("return document.documentElement.lang === arguments[0];", code, what=f"the page in {code}")

            for lang in LANGS:
                set_lang(lang)
                for width, height in SIZES:
                    s._call("POST", "/window/rect", {"width": width, "height": height})
                    s.wait("return innerWidth === arguments[0];", width, what="the window's size")
                    close_modal()
                    screen("#/home", "[data-screen=home] .home__section", "home")
                    screen("#/home", "[data-screen=home] .home__section", "home-resume", ".resume")
                    screen("#/explore", "[data-screen=explore] .card", "explore", "[data-screen=explore] .grid")
                    screen("#/library", "[data-screen=library]", "library")
                    screen("#/games", "[data-screen=games]", "games")
                    screen("#/games", "[data-screen=games]", "games-store", "#store-box")
                    screen("#/project/radio-ls", ".detail .detail__kpis", "project")
                    screen(f"#/user/{MEMBER}", ".profile .profile__stats", "member")
                    screen("#/packs", "[data-screen=packs] [data-pack]", "packs")
                    screen(f"#/pack/{pw.PACK_CODE}", "[data-screen=pack] .pack-row", "pack")
                    screen("#/studio", "[data-screen=studio], .studio", "studio")
                    # The install dialog refused unticked: the terms box in
                    # view, the toast above the dialog.
                    screen("#/project/radio-ls", ".detail [data-action=install]", "project-top")
                    s.click(".detail [data-action=install]")
                    s.wait("return !!document.querySelector('#modal[open] input[name=inst-accept]');",
                           what="the install dialog")
                    s.run("document.querySelectorAll('#toasts .toast').forEach((t) => t.remove());")
                    s.click("#modal[open] .modal__foot .btn--primary")
                    s.wait("return !!document.querySelector('#toasts .toast--info')"
                           " && !!document.querySelector('#modal .inst-accept.is-required');", what="the refusal")
                    # At once, its entry and the scroll to the box at their
                    # end: the toast lasts a few seconds.
                    s.run("document.querySelectorAll('#toasts .toast, #modal .inst-accept').forEach("
                          "(e) => e.getAnimations().forEach((a) => a.finish()));"
                          "document.querySelector('#modal .inst-accept').scrollIntoView({block: 'center', behavior: 'instant'});")
                    shot("install-refused", settle=False)
                    close_modal()
                    # Settings: the install-mode list, and the FTP form
                    # refusing a host that is no name.
                    screen("#/settings", "#set-install-mode", "settings", "#set-install")
                    s.run("document.getElementById('set-ftp').scrollIntoView();")
                    shot("settings-ftp")
                    s.click("#set-ftp [data-action=ftp-add]")
                    s.type("#modal [name=host]", "pas un hôte valide!!")
                    s.click("#modal[open] .modal__foot .btn--primary")
                    s.wait("return !!document.querySelector('#modal .field__error:not([hidden])');",
                           what="the host refused on its field")
                    shot("ftp-bad-host")
                    print("host field:", s.run("const i = document.querySelector('#modal [name=host]');"
                                               "return [i.getAttribute('aria-invalid'), getComputedStyle(i).borderColor];"))
                    close_modal()
                    # The bell's panel and the shortcut help.
                    screen("#/home", "[data-screen=home] .home__section", "home")
                    s.click("#bell")
                    s.wait("return !!document.querySelector('#notifs .notifs__head');", what="the panel")
                    shot("notifs")
                    s.click("#bell")
                    s.run("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: '?', bubbles: true}));")
                    s.wait("return !!document.querySelector('#modal[open] .shortcuts');", what="the shortcut help")
                    shot("shortcuts")
                    close_modal()
            # The site out of reach: the packs and a member page say so.
            pw.stop(walk.site.proc)
            s.run("window.ORBLN.resetCaches();")
            for width, height in SIZES:
                s._call("POST", "/window/rect", {"width": width, "height": height})
                s.wait("return innerWidth === arguments[0];", width, what="the window's size")
                screen("#/packs", "[data-screen=packs] [data-action=screen-retry]", "packs-offline")
                screen(f"#/user/{MEMBER}", ".profile [data-action=screen-retry]", "member-offline")
        finally:
            walk.stop()
    if walk.failures:
        print("failed:", walk.failures)
        raise SystemExit(1)


if __name__ == "__main__":
    main()
