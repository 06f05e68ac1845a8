#!/usr/bin/env python3
"""The real launcher started under Xvfb with each form of its command line:
"--autostart" (what the autostart entry runs) starts minimised; any other
argument starts it normally. Every form must start: nothing of our command
line may reach GTK's option parser, which refuses what it does not know.

Minimised is read from the window's own X properties (no window manager runs
here): a window minimised before it is first shown asks to start iconic
(WM_HINTS initial state). Either way the window gets the application's icon
(_NET_WM_ICON), which is set once the window is shown.

usage: launcher_autostart_test.py LAUNCHER
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from window_support import check, finish, offline_launcher_env, start_xvfb, stop

launcher = sys.argv[1]
TITLE = "Orbel Launcher 0.8.3"

# (arguments, starts minimised)
CASES = [
    (["--autostart"], True),
    (["--AUTOSTART"], False),
    (["--autostart=1"], False),
    (["zediverarevov://project/abcd"], False),
    (["zediverarevov://project/abcd", "--autostart"], True),
    ([], False),
]



def main_window(env):
    """The id of the window titled TITLE, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True, timeout=30).stdout
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(TITLE) + '"', line)
        if m:
            return m.group(1)
    return None


xvfb = None
try:
    xvfb, n = start_xvfb()
    for args, minimised in CASES:
        with tempfile.TemporaryDirectory(prefix="orbel-autostart-") as home:
            env = offline_launcher_env(home, n)
            log_path = os.path.join(home, "launcher.log")
            log = open(log_path, "wb")
            proc = subprocess.Popen([launcher, *args], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                window = None
                end = time.time() + 120
                while time.time() < end and proc.poll() is None and window is None:
                    time.sleep(0.2)
                    window = main_window(env)
                if window is None:
                    with open(log_path, encoding="utf-8", errors="replace") as f:
                        out = f.read()[-2000:]
                    check(False, f"{args}: the launcher started and showed its window (exit {proc.poll()}) {out}")
                    continue
                # The title can show up a moment before the window's hints
                # are set: wait for them, not for a fixed time.
                hints = ""
                end = time.time() + 60
                while time.time() < end:
                    hints = subprocess.run(["xprop", "-id", window, "WM_HINTS", "_NET_WM_STATE"], env=env,
                                           capture_output=True, text=True, timeout=30).stdout
                    if "WM_HINTS:  not found" not in hints:
                        break
                    time.sleep(0.2)
                iconic = "Initial state is Iconic State" in hints
                check(iconic == minimised,
                      f"{args}: {'minimised' if minimised else 'not minimised'} at start: {hints.strip()}")
                icon = ""
                end = time.time() + 60
                while time.time() < end:
                    icon = subprocess.run(["xprop", "-id", window, "-len", "16", "_NET_WM_ICON"], env=env,
                                          capture_output=True, text=True, timeout=30).stdout
                    if "_NET_WM_ICON(CARDINAL)" in icon:
                        break
                    time.sleep(0.2)
                check("_NET_WM_ICON(CARDINAL)" in icon, f"{args}: the window has its icon: {icon.strip()}")
                check(proc.poll() is None, f"{args}: still running")
                print(f"{args}: {'minimised' if iconic else 'normal'}")
            finally:
                stop(proc)
                log.close()
finally:
    stop(xvfb)

finish("launcher autostart test passed")
