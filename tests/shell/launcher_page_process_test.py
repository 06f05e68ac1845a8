#!/usr/bin/env python3
"""The real launcher under Xvfb whose page process is killed: the window loads
the page again (the first screen comes back, the launcher runs on), three
times a minute; a fourth end in the same minute leaves it as it is.

usage: launcher_page_process_test.py LAUNCHER OUTPUT_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from window_support import Output, check, finish, offline_launcher_env, start_xvfb, stop

launcher, out_dir = sys.argv[1:3]



def descendants(pid):
    """Every process under `pid`, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def page_process(pid):
    """The launcher's web process (its name as the kernel keeps it)."""
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/comm", encoding="utf-8") as f:
                if f.read().strip() == "WebKitWebProces":
                    return child
        except OSError:
            pass
    return None


xvfb = None
with tempfile.TemporaryDirectory(prefix="orbel-page-process-") as home:
    try:
        xvfb, n = start_xvfb()
        env = offline_launcher_env(home, n)
        env["ORBEL_REPORT_PAGE"] = "1"
        proc = subprocess.Popen([launcher], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out = Output("launcher", proc.stdout)
            check(out.wait_for(lambda line: line.startswith("page ready: "), 120) is not None, "the first screen")
            killed = []
            for round_ in range(1, 4):
                web = page_process(proc.pid)
                check(web is not None and web not in killed, f"round {round_}: a new page process runs ({web})")
                if web is None:
                    break
                os.kill(web, signal.SIGKILL)
                killed.append(web)
                again = out.wait_for(lambda line, r=round_: line == "the page's process crashed; loading the page again"
                                     and sum(1 for s in out.seen if s.startswith("the page's process crashed;")) >= r,
                                     60)
                check(again is not None, f"round {round_}: the launcher saw the crash and loads the page again")
                ready = out.wait_for(
                    lambda line, r=round_: sum(1 for s in out.seen if s.startswith("page ready: ")) >= r + 1, 120)
                check(ready is not None, f"round {round_}: the first screen came back")
                check(proc.poll() is None, f"round {round_}: the launcher runs on")
            shot = os.path.join(out_dir, "page-process-back.png")
            time.sleep(2)
            subprocess.run(["import", "-display", f":{n}", "-window", "root", shot], env=env, timeout=30)
            print("screenshot:", shot)
            # A fourth end within the minute: told, not loaded again.
            web = page_process(proc.pid)
            if web is not None:
                os.kill(web, signal.SIGKILL)
                check(out.wait_for(lambda line: "not loading it a fourth time" in line, 60) is not None,
                      "a fourth crash in a minute is not loaded again")
                out.drain(3)
                check(sum(1 for s in out.seen if s.startswith("page ready: ")) == 4, "no fifth first screen")
                check(proc.poll() is None, "the launcher runs on after the fourth crash")
        finally:
            stop(proc)
    finally:
        stop(xvfb)

finish("launcher page process test passed")
