#!/usr/bin/env python3
"""The window left open for a minute on a page that keeps making and dropping
web-engine objects (bridge calls, DOM nodes, history entries, then a quiet
spell and a new document): any sanitizer report or an exit fails the test.

usage: window_idle_test.py PROGRAM
"""
import subprocess
import sys
import tempfile
import time

from window_support import Output, check, finish, start_xvfb, stop, window_env

program = sys.argv[1]
IDLE_SECONDS = 62
SANITIZER = ("runtime error:", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "SUMMARY: ")


def reports(lines):
    return [line for line in lines if any(mark in line for mark in SANITIZER)]


xvfb = window = None
with tempfile.TemporaryDirectory(prefix="orbel-idle-") as home:
    env = window_env(home)
    try:
        xvfb, n = start_xvfb()
        env["DISPLAY"] = f":{n}"
        window = subprocess.Popen([program, "--start=/idle.html"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        out = Output("window", window.stdout)
        first = out.wait_for(lambda line: "ORBEL-IDLE round" in line, 90)
        check(first is not None, "the idle page ran its first round")

        end = time.time() + IDLE_SECONDS
        while first is not None and time.time() < end and window.poll() is None and not reports(out.seen):
            out.drain(1)
        out.drain()
        check(window.poll() is None, f"the window is still open after {IDLE_SECONDS} s (exit {window.poll()})")
        rounds = [line for line in out.seen if "ORBEL-IDLE round" in line]
        check(len(rounds) >= 4, f"the page kept loading new rounds: {len(rounds)}")
        short = [line for line in rounds if not line.endswith(" 300/300")]
        check(not short, f"every bridge call of every round was answered: {short}")
    finally:
        stop(window)
        stop(xvfb)
    if window is not None:
        out.drain(1)
        check(window.returncode == 0, f"the window ends cleanly on SIGTERM (exit {window.returncode})")
        found = reports(out.seen)
        check(not found, f"no sanitizer report: {found}")

finish("idle window test passed")
