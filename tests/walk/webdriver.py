"""A small W3C WebDriver client over loopback (standard library only), enough
for the walk: a session on orbel-launcher through WebKitWebDriver, elements,
clicks, typing, scripts and screenshots."""
import base64
import http.client
import json
import os
import socket
import subprocess
import time

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


# The page scrolls its main area smoothly; WebKitWebDriver scrolls an element
# into view and clicks at once, before a smooth scroll has brought it there.
# So the walk brings it into view first, at once.
SCROLL_INTO_VIEW = "e.scrollIntoView({block: 'center', inline: 'nearest', behavior: 'instant'}); return e;"


# A limit only ends a wait for what will never come. The figures given to
# the waits are what a quiet machine needs; two busy cores are several times
# slower, so every wait is given this many times its figure.
SLOW = 4


def limit(seconds):
    return seconds * SLOW


class WebDriverError(Exception):
    pass


class SessionGone(WebDriverError):
    """The driver no longer knows the session: the program it drove has
    ended. Waiting longer cannot help."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """WebKitWebDriver on a free loopback port, started with `env` (which the
    launcher it starts inherits). Its output, and with it the standard error
    of the program it starts, is appended to the file `log`."""

    def __init__(self, env, log=os.devnull):
        self.port = free_port()
        with open(log, "ab") as out:
            self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env=env,
                                         stdout=out, stderr=out)
        end = time.time() + limit(30)
        while time.time() < end:
            try:
                self._call("GET", "/status", timeout=limit(2))
                return
            except (OSError, WebDriverError, http.client.HTTPException):
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not answer")

    def _call(self, method, path, body=None, timeout=limit(60)):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = None if body is None else json.dumps(body).encode()
            headers = {"Content-Type": "application/json; charset=utf-8"} if data is not None else {}
            conn.request(method, path, body=data, headers=headers)
            resp = conn.getresponse()
            raw = resp.read()
        finally:
            conn.close()
        try:
            answer = json.loads(raw) if raw else {}
        except ValueError:
            raise WebDriverError(f"{method} {path}: unreadable answer {raw[:200]!r}") from None
        value = answer.get("value") if isinstance(answer, dict) else None
        if resp.status >= 400:
            what = value.get("error") if isinstance(value, dict) else resp.status
            text = value.get("message") if isinstance(value, dict) else raw[:300]
            kind = SessionGone if what == "invalid session id" else WebDriverError
            raise kind(f"{method} {path}: {what}: {text}")
        return value

    def new_session(self, binary, args, timeout=limit(150)):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args},
                                                 "timeouts": {"script": limit(30) * 1000}}}}
        value = self._call("POST", "/session", caps, timeout=timeout)
        return Session(self, value["sessionId"])

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Session:
    def __init__(self, driver, sid):
        self.driver, self.sid = driver, sid

    def _call(self, method, path, body=None, timeout=limit(60)):
        return self.driver._call(method, f"/session/{self.sid}{path}", body, timeout)

    # Scripts run in the page's own world.
    def run(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=60):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=limit(timeout + 5))

    def wait(self, script, *args, timeout=30, what=None):
        """Polls `script` (a function body returning a value) until it gives
        something truthy; gives that value."""
        end = time.time() + limit(timeout)
        last = None
        while time.time() < end:
            try:
                last = self.run(script, *args)
            except SessionGone:
                raise
            except WebDriverError as err:
                last = err
            if last and not isinstance(last, WebDriverError):
                return last
            time.sleep(0.15)
        raise WebDriverError(f"timed out waiting for {what or script}: last {last!r}")

    def find(self, css, timeout=15):
        """The first element matching `css` that is shown, once there is one."""
        self.wait("const e = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length);"
                  "return !!e;", css, timeout=timeout, what=f"element {css}")
        ref = self.run("const e = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length);"
                       + SCROLL_INTO_VIEW, css)
        return ref[ELEMENT]

    def click(self, css, timeout=15):
        """Clicks the first shown element matching `css`. One covered for a
        while (a toast over the top bar) is clicked once it is uncovered; one
        the page drew again meanwhile is found again."""
        end = time.time() + limit(timeout)
        while True:
            eid = self.find(css, timeout)
            try:
                self._call("POST", f"/element/{eid}/click", {})
                return
            except WebDriverError as err:
                retry = "click intercepted" in str(err) or "stale element" in str(err)
                if not retry or time.time() > end:
                    raise
                time.sleep(0.3)

    def click_found(self, script, *args, timeout=15, what=None):
        """Clicks the element `script` (a function body) gives, once it gives one."""
        self.wait(f"return !!(() => {{ {script} }})();", *args, timeout=timeout, what=what or script)
        ref = self.run(f"const e = (() => {{ {script} }})();" + SCROLL_INTO_VIEW, *args)
        self._call("POST", f"/element/{ref[ELEMENT]}/click", {})

    def type(self, css, text, clear=True):
        eid = self.find(css)
        if clear:
            self._call("POST", f"/element/{eid}/clear", {})
        self._call("POST", f"/element/{eid}/value", {"text": text})

    def keys(self, text):
        """Key presses sent to whatever has the focus (e.g. "\\ue007", Enter)."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._call("DELETE", "/actions")

    def screenshot(self, path):
        data = self._call("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def alert_text(self):
        return self._call("GET", "/alert/text")

    def accept_alert(self):
        self._call("POST", "/alert/accept", {})

    def delete(self):
        try:
            self._call("DELETE", "", timeout=30)
        except (OSError, WebDriverError, http.client.HTTPException):
            pass
