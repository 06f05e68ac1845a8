#!/usr/bin/env python3
"""Screenshots of the launcher's screens in its real window, under Xvfb,
against the demonstration site: each screen in French and German at
1280 × 800 and 960 × 620, for a person to look at. It drives the window as
tests/walk/page_walk.py does (its sign-in first), then, with the site
stopped, the screens that must show the site's absence.

The emulated PC holds four Steam games (GTA V with its mods button and a long
play time), two Epic games owned but not installed, a project saved to the
Downloads folder on light art, and a Fortnite content cache.

Run it under scripts/test-env from the source tree:

    scripts/test-env python3 -B tools/page/window_shots.py \\
        build/dev/src/shell/orbel-launcher build/dev/tests/support/fake_site/orbel-fake-site \\
        tests/ftp/ftp_server.py OUTPUT_DIR

The pictures go to OUTPUT_DIR/shots, named screen-lang-width.png.
"""
import json
import os
import subprocess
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
# played seconds ago, one with a long name, one never played, and GTA V with
# its mods button beside a long play time.
STEAM_GAMES = [("1145350", "Hades II", 20), ("2608970", "Assassin's Creed Mirage Deluxe Edition", None),
               ("1174180", "Red Dead Redemption 2", None), ("271590", "Grand Theft Auto V", 146 * 3600 + 300)]

# The emulated PC's local application data, as a Windows path: the Epic
# launcher's catalogue cache lives below it.
LOCAL = r"C:\Users\nadia\AppData\Local"
EPIC_OWNED = [("Sugar", "Death Stranding Director's Cut"), ("Salt", "Alan Wake 2")]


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


def seed_epic_owned(walk):
    os.environ["LOCALAPPDATA"] = LOCAL
    folder = os.path.join(walk.windows, "C", *LOCAL.split("\\")[1:], "EpicGamesLauncher", "Saved", "Data", "Catalog")
    os.makedirs(folder, exist_ok=True)
    items = [{"namespace": f"ns{i}", "id": f"item{i}", "title": name, "categories": [{"path": "games"}],
              "releaseInfo": [{"appId": app, "platform": ["Windows"]}]} for i, (app, name) in enumerate(EPIC_OWNED)]
    with open(os.path.join(folder, "catcache.bin"), "w", encoding="utf-8") as f:
        json.dump(items, f)


# A project saved to the Downloads folder, on art as light as a card gets:
# its "Téléchargé" chip must stay readable.
LIGHT_ART = ("data:image/svg+xml;charset=utf-8,"
             "%3Csvg xmlns='http://www.w3.org/2000/svg' width='600' height='900'%3E%3Cdefs%3E%3ClinearGradient id='g' x2='0' y2='1'%3E"
             "%3Cstop offset='0' stop-color='%23fffdf4'/%3E%3Cstop offset='1' stop-color='%23e9f7ef'/%3E%3C/linearGradient%3E%3C/defs%3E"
             "%3Crect width='600' height='900' fill='url(%23g)'/%3E%3C/svg%3E")


def seed_download(walk):
    record = {"code": "affiche-claire", "title": "Affiche claire", "creator": "Lumen", "version": "1.0", "version_id": 1,
              "type_key": "gtav_mod", "type_label": "Mod GTA V", "install_target": "download", "mode": "download",
              "target_dir": "C:\\Users\\nadia\\Downloads", "background": LIGHT_ART, "size": 1468006,
              "installed_at": "2026-01-05T10:00:00Z"}
    with open(os.path.join(walk.data, "Orbel Launcher", "installed.json"), "w", encoding="utf-8") as f:
        json.dump([record], f, indent=2)


# Fortnite's content cache: a few pictures of each kind, the first a large
# one whose preview takes the back end a moment.
FORTNITE = [("lobby.png", "-size 3840x2160 gradient:#1d3557-#e63946", "https://cdn2.unrealengine.com/Lobby-Season-3840x2160-3fa9c0e21b.png"),
            ("banner.png", "-size 1920x1080 gradient:#2a9d8f-#264653", "https://cdn2.unrealengine.com/Banner-Season-1920x1080-0a1b2c3d4e.png"),
            ("tile.png", "-size 512x512 gradient:#f4a261-#e76f51", "https://cdn2.unrealengine.com/Mode-Tile-512x512-aa11bb22cc.png")]


def seed_fortnite(home):
    cms = os.path.join(home, "fortnite-cms")
    files = os.path.join(cms, "Files", "fortnite-game")
    os.makedirs(files, exist_ok=True)
    cache = {}
    for i, (name, image, url) in enumerate(FORTNITE):
        subprocess.run(["convert", *image.split(), os.path.join(files, name)], check=True)
        cache[f"key{i}"] = {"filePath": "C:/Users/nadia/AppData/Local/FortniteGame/Saved/PersistentDownloadDir/CMS/Files/"
                                        "fortnite-game/" + name,
                            "sourceUrl": url, "lastAccessTime": "2026-01-05T10:00:00.000Z", "fileSize": 1234}
    with open(os.path.join(cms, "DownloadCache.json"), "w", encoding="utf-8") as f:
        json.dump({"cache": cache, "version": 3}, f, indent=2)
    os.environ["ORBLN_FORTNITE_CMS"] = cms


def main():
    os.makedirs(pw.shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="orbel-shots-") as home:
        walk = pw.Walk(home, ("C.UTF-8", "en", "Sign in"))
        os.makedirs(walk.windows, exist_ok=True)
        seed_steam(walk)
        seed_epic_owned(walk)
        seed_download(walk)
        seed_fortnite(home)
        s = None
        try:
            walk.start()
            walk.step(1, "sign-in-home", walk.sign_in)
            s = walk.session

            def shot(name, settle=True):
                # Past the toasts' entry and any picture still on its way;
                # at least a moment for the window to paint what just changed.
                if settle:
                    s.wait("return !document.querySelector('#view .skeleton, #view .is-loading');", timeout=20,
                           what="the screen drawn")
                s.run("return new Promise((r) => setTimeout(r, arguments[0]));", 400 if settle else 250)
                s.screenshot(os.path.join(pw.shots, f"{name}-{lang}-{width}.png"))
                print("shot", name, lang, width, flush=True)

            def painted(file, at, rgb, limit=15, faded=False):
                # Shot again until the pixel at `at` shows `rgb` (or, faded,
                # no longer does).
                path = os.path.join(pw.shots, file)
                end = time.time() + limit
                while time.time() < end:
                    near = all(abs(a - b) <= 12 for a, b in zip(pw.png_pixel(path, int(at[0]), int(at[1])), rgb))
                    if near != faded:
                        return
                    time.sleep(0.5)
                    s.screenshot(path)
                print("not painted in time:", file, flush=True)

            def screen(route, css, name, down=None):
                walk.go(route)
                s.wait("return !!document.querySelector(arguments[0]);", css, timeout=30, what=name)
                if down:
                    # The part of the screen that changed, at the top of the
                    # view, below the top bar.
                    s.run("const e = document.querySelector(arguments[0]); const main = document.getElementById('main');"
                          "if (e) main.scrollTo({top: main.scrollTop + e.getBoundingClientRect().top - 120, behavior: 'instant'});",
                          down)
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
                    screen("#/library", "[data-screen=library] .card", "library")
                    screen("#/games", "[data-screen=games]", "games")
                    screen("#/games", "[data-screen=games]", "games-store", "#store-box")
                    screen("#/games", "[data-screen=games] .card--owned", "games-owned", ".card--owned")
                    # The longest manage menu, its "Fermer" in reach.
                    s.click('.card--store[data-game="steam:271590"] [data-action=store-manage]')
                    s.wait("return !!document.querySelector('#modal[open] .manage');", what="the manage menu")
                    shot("games-manage", settle=False)
                    close_modal()
                    # Two toasts over the library's "Vérifier", the pointer on
                    # the button: the one over it fades.
                    walk.go("#/library")
                    walk.wait_route("library", "[data-screen=library] .card")
                    s.run("window.ORBLN.toast('2 mises à jour disponibles.', 'info', 20000);"
                          "window.ORBLN.toast(arguments[0], 'error', 20000);"
                          "document.querySelectorAll('#toasts .toast').forEach((t) => t.getAnimations().forEach((a) => a.finish()));",
                          "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou choisis un dossier accessible.")
                    at = s.run("const b = document.querySelector('.page__actions [data-action=check-updates]').getBoundingClientRect();"
                               "document.dispatchEvent(new PointerEvent('pointermove', {clientX: b.left + b.width / 2, clientY: b.top + b.height / 2}));"
                               "const t = [...document.querySelectorAll('#toasts .toast.is-faded')].pop();"
                               "const r = t ? t.getBoundingClientRect() : b; return [r.left + 8, r.top + r.height / 2];")
                    shot("library-toasts", settle=False)
                    painted(f"library-toasts-{lang}-{width}.png", at, (0x24, 0x17, 0x43), faded=True)
                    close_modal()
                    screen("#/fortnite", "[data-screen=fortnite] .fni-item", "fortnite")
                    s.click(".fni-item")
                    s.wait("return !!document.querySelector('#modal[open] .fni-preview');", what="the preview")
                    shot("fortnite-preview", settle=False)
                    s.wait("return !!document.querySelector('#modal .fni-preview__pic img');", timeout=60, what="the preview's picture")
                    s.run("return new Promise((r) => setTimeout(r, 400));")
                    shot("fortnite-preview-loaded", settle=False)
                    close_modal()
                    # The studio: a new project's stepper, a project's
                    # statistics, moderation.
                    screen("#/edit/new", "[data-screen=edit] .st-stepper", "studio-new")
                    screen("#/edit/radio-ls?tab=stats", "[data-screen=edit] .st-kpis", "studio-stats")
                    screen("#/moderation", "[data-screen=moderation] .st-mod__tabs", "moderation")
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
                    at = s.run("document.querySelectorAll('#toasts .toast, #modal .inst-accept').forEach("
                               "(e) => e.getAnimations().forEach((a) => a.finish()));"
                               "document.querySelector('#modal .inst-accept').scrollIntoView({block: 'center', behavior: 'instant'});"
                               "const r = document.querySelector('#toasts .toast').getBoundingClientRect();"
                               "return [r.left + 8, r.top + r.height / 2];")
                    # The window paints a moment later under load: until the
                    # toast's own colour shows in the picture.
                    shot("install-refused", settle=False)
                    painted(f"install-refused-{lang}-{width}.png", at, (0x2f, 0x20, 0x58))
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
