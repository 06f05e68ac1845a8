#!/usr/bin/env python3
"""Starts the launcher for WebKitWebDriver and keeps how it ends, so that the
walk can tell a launcher that died (a signal, a sanitizer's exit) from a page
that was slow.

usage: watch_launcher.py STATUS_FILE LAUNCHER [ARGS...]

STATUS_FILE holds "running PID" while the launcher runs, then "exit N" or
"signal N". The launcher inherits this process's standard error (the
driver's log) and its environment; it gets SIGTERM if this process is
killed (the driver ends a session by killing the program it started)."""
import ctypes
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def write_status(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(tmp, path)


def main():
    status_file, launcher, *args = sys.argv[1:]
    libc = ctypes.CDLL(None, use_errno=True)

    def end_with_parent():
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)

    proc = subprocess.Popen([launcher, *args], preexec_fn=end_with_parent)
    write_status(status_file, f"running {proc.pid}")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _frame: proc.send_signal(s))
    rc = proc.wait()
    try:
        write_status(status_file, f"signal {-rc}" if rc < 0 else f"exit {rc}")
    except OSError:
        pass  # the walk has ended and removed its folder
    sys.exit(128 - rc if rc < 0 else rc)


if __name__ == "__main__":
    main()
