#!/usr/bin/env python3
"""The window on the test page under Xvfb: a command, a rejection, an event,
the policy blocking a fetch and an inline script, the main frame staying on
the application while a frame shows a video player; a screenshot is kept.
Outside addresses go to a proxy on loopback that refuses them.

usage: window_test.py PROGRAM OUTPUT_DIR
"""
import os
import subprocess
import sys
import tempfile

from window_support import Output, RefusingProxy, check, finish, start_xvfb, stop, window_env

program, out_dir = sys.argv[1], sys.argv[2]


def results(seen, key):
    tag = f"ORBEL-TEST {key} "
    return [line[line.index(tag) + len(tag):] for line in seen if tag in line]


xvfb = window = None
with tempfile.TemporaryDirectory(prefix="orbel-window-") as home:
    env = window_env(home)
    proxy = RefusingProxy()
    env.update(proxy.environment())
    try:
        xvfb, n = start_xvfb()
        env["DISPLAY"] = f":{n}"

        window = subprocess.Popen([program, "zediverarevov://start/one"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        out = Output("window", window.stdout)
        seen = out.seen
        check(out.wait_for(lambda line: "ORBEL-TEST ready" in line, 90), "the page finished its calls")

        second = subprocess.run([program, "zediverarevov://second/two"], env=env, timeout=30,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(second.returncode == 0, f"the second start exits 0 (got {second.returncode})")
        check(out.wait_for(lambda line: "ORBEL-TEST event" in line, 30), "the page received the event")
        out.drain(5)  # lets the page repaint before the screenshot, even under load

        shot = os.path.join(out_dir, "window.png")
        subprocess.run(["import", "-display", f":{n}", "-window", "root", shot], env=env, timeout=30)
        check(os.path.exists(shot), "screenshot taken")
        print("screenshot:", shot)

        # The window itself: title, size, minimum size, centred on the screen.
        info = subprocess.run(["xwininfo", "-display", f":{n}", "-name", "Orbel Launcher 0.8.3"], env=env,
                              capture_output=True, text=True, timeout=30).stdout
        check("Width: 1280" in info and "Height: 800" in info, f"the window is titled and 1280 x 800: {info}")
        check("Absolute upper-left X:  60" in info and "Absolute upper-left Y:  50" in info,
              f"the window is centred: {info}")
        hints = subprocess.run(["xprop", "-display", f":{n}", "-name", "Orbel Launcher 0.8.3", "WM_NORMAL_HINTS"],
                               env=env, capture_output=True, text=True, timeout=30).stdout
        check("minimum size: 960 by 620" in hints, f"the window's minimum size is 960 x 620: {hints}")

        check(results(seen, "command") == ['take_pending_link "zediverarevov://start/one"'],
              f"the command answered the start link: {results(seen, 'command')}")
        rejection = results(seen, "rejection")
        check(len(rejection) == 1 and "invalid args `path` for command `open_folder`" in rejection[0],
              f"the rejection reached the page: {rejection}")
        check(results(seen, "plugin") == ['"process.exit not allowed"'],
              f"a plugin command outside the list is refused: {results(seen, 'plugin')}")
        check(results(seen, "event") == ['orbel://link "zediverarevov://second/two"'],
              f"one link event from the second start: {results(seen, 'event')}")
        fetch = results(seen, "fetch")
        check(len(fetch) == 1 and fetch[0].startswith("blocked"), f"the page's fetch is blocked: {fetch}")
        check(not results(seen, "inline"), "the inline script did not run")
        violations = " ".join(results(seen, "violation"))
        check("connect-src" in violations and "script-src" in violations,
              f"both were policy violations: {violations}")
        opened = [line for line in seen if line.startswith("OPENER ")]
        check(opened == ["OPENER url https://example.org/orbel"], f"the link went to the opener only: {opened}")
        check(results(seen, "opener") == ['"opener.open_url: only http, https, mailto and tel addresses are allowed"'
                                          ' at orbel://localhost/index.html'],
              f"other schemes are refused and the page stayed: {results(seen, 'opener')}")
        check(results(seen, "plugins") == ['{"update":null,"current":["zediverarevov://start/one"],"granted":true}'],
              f"no update without a key; the start link; notifications allowed: {results(seen, 'plugins')}")
        check(results(seen, "storage") == ["kept"], f"local storage works: {results(seen, 'storage')}")
        check(results(seen, "world") == ["undefined"], "the page's own world has no message handler")
        check(results(seen, "fill") == ["120px"], f"a style set by script applies: {results(seen, 'fill')}")
        # The main frame stays on the application (the next line is the
        # page's own list of what it tried); the frame's player was let
        # through to the network, the other address never left the program.
        check(results(seen, "navigation") == ["https://example.org/away stayed, about:blank stayed, "
                                              "about:srcdoc stayed, https://www.youtube.com/watch?v=orbel-test stayed"],
              f"the main frame never left the application: {results(seen, 'navigation')}")
        check("CONNECT www.youtube-nocookie.com:443 HTTP/1.1" in proxy.requests,
              f"the frame's video player was let through: {proxy.requests}")
        check(not [r for r in proxy.requests if "example.org" in r], f"the refused address was not asked: {proxy.requests}")
    finally:
        stop(window)
        stop(xvfb)
        proxy.close()

finish("window test passed")
