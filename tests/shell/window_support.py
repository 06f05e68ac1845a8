"""What the window tests share: checks, an Xvfb display of their own, the
lines a process writes, and stopping a process by its id."""
import os
import queue
import signal
import socket
import subprocess
import threading
import time

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def window_env(home):
    """The environment of a window program kept inside `home`, with no session
    bus: its own runtime, data, config and cache folders."""
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update({
        "XDG_RUNTIME_DIR": runtime,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": "print_stacktrace=1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "NO_AT_BRIDGE": "1",
    })
    return env


def closed_port():
    """A loopback port nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def offline_launcher_env(home, display):
    """window_env for the launcher on `display`, with a Windows machine of its
    own and a web API where nothing answers (the page's first reads fail
    quickly)."""
    env = window_env(home)
    env.update({
        "DISPLAY": f":{display}",
        "ORBLN_WINDOWS_ROOT": os.path.join(home, "windows"),
        "ORBLN_API_BASE": f"http://127.0.0.1:{closed_port()}/api/launcher/v1/",
        "NO_PROXY": "127.0.0.1,localhost",
    })
    return env


class RefusingProxy:
    """A web proxy on loopback that refuses every request and keeps their first
    lines: a web view pointed at it reaches no outside host, and the test sees
    what it tried to load."""

    def __init__(self):
        self.requests = []
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(16)
        self.address = f"http://127.0.0.1:{self._server.getsockname()[1]}"
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._server.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    head = conn.recv(4096).split(b"\r\n", 1)[0].decode("latin-1")
                    self.requests.append(head)
                    conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass

    def environment(self):
        return {"http_proxy": self.address, "https_proxy": self.address, "no_proxy": "localhost,127.0.0.1"}

    def close(self):
        self._server.close()


def free_display():
    for n in range(90, 140):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise SystemExit("no free display number")


def start_xvfb():
    """Starts Xvfb on a free display; gives the process and the number."""
    n = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{n}", "-nolisten", "tcp", "-screen", "0", "1400x900x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
        time.sleep(0.05)
    return xvfb, n


class Output:
    """The lines a process writes, read on a thread of their own."""

    def __init__(self, name, stream):
        self.name, self.lines, self.seen = name, queue.Queue(), []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\n")
            print(f"{self.name}:", text)
            self.lines.put(text)

    def wait_for(self, pred, timeout):
        """The first line, seen or to come within `timeout` s, that `pred` accepts."""
        end = time.time() + timeout
        for line in self.seen:
            if pred(line):
                return line
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.seen.append(line)
            if pred(line):
                return line
        return None

    def drain(self, seconds=0):
        """Takes in what arrives within `seconds`, then what is there."""
        end = time.time() + seconds
        while time.time() < end:
            try:
                self.seen.append(self.lines.get(timeout=0.1))
            except queue.Empty:
                pass
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return


def stop(proc):
    """Stops a process we started, by its id: TERM, then KILL after 20 s."""
    if proc is None or proc.poll() is not None:
        return
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()


def finish(passed):
    if failures:
        print(f"{len(failures)} check(s) failed")
        raise SystemExit(1)
    print(passed)
