"""Drives a headless Chromium through its DevTools protocol over a pipe (--remote-debugging-pipe:
the browser reads commands on its descriptor 3 and answers on 4, each message JSON ended by a
zero byte), for the page's tests and benchmarks: open a page, read it, press real keys through
the browser's input pipeline (the Input domain, as a keyboard does), click and take screenshots.
"""
import base64
import json
import os
import select
import subprocess
import time

# KeyboardEvent key, code, Windows virtual-key code and text of the keys the tests press.
KEYS = {
    "Space": (" ", "Space", 32, " "),
    "Period": (".", "Period", 190, "."),
    "Comma": (",", "Comma", 188, ","),
    "Left": ("ArrowLeft", "ArrowLeft", 37, ""),
    "Right": ("ArrowRight", "ArrowRight", 39, ""),
    "Up": ("ArrowUp", "ArrowUp", 38, ""),
    "Down": ("ArrowDown", "ArrowDown", 40, ""),
    "Home": ("Home", "Home", 36, ""),
    "PageDown": ("PageDown", "PageDown", 34, ""),
    "PageUp": ("PageUp", "PageUp", 33, ""),
    "Escape": ("Escape", "Escape", 27, ""),
    "Tab": ("Tab", "Tab", 9, ""),
    "KeyA": ("a", "KeyA", 65, "a"),
    "KeyS": ("s", "KeyS", 83, "s"),
    "KeyM": ("m", "KeyM", 77, "m"),
    "KeyB": ("b", "KeyB", 66, "b"),
    "KeyL": ("l", "KeyL", 76, "l"),
    "KeyR": ("r", "KeyR", 82, "r"),
    "KeyC": ("c", "KeyC", 67, "c"),
    "Question": ("?", "Slash", 191, "?"),
}


class Browser:
    def __init__(self, binary, profile, width=1024, height=768, extra=(), headless=True,
                 autoplay=True):
        self.width, self.height = width, height
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def descriptors():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        flags = ["--headless"] if headless else []
        flags += ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 "--remote-debugging-pipe",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)]
        # Without it, sound waits for a gesture, as for a viewer.
        if autoplay:
            flags.append("--autoplay-policy=no-user-gesture-required")
        if os.getuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([binary, *flags, *extra, "about:blank"],
                                        preexec_fn=descriptors, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(profile, "browser.log"), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._id = 0
        self.events = []
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        if headless:
            self.size(width, height)

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)

    def _read(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=60):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read(timeout)
            if answer.get("id") == self._id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def size(self, width, height, mobile=False):
        self.width, self.height = width, height
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def open(self, url):
        self.call("Page.navigate", {"url": url})

    def js(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def data(self, name):
        return self.js("document.body ? document.body.dataset.%s || '' : ''" % name)

    def wait(self, condition, timeout=60, what=None):
        """Waits until the expression is true; returns its value."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.js(condition)
            except RuntimeError:  # the page is not there yet
                value = None
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError("waited %d s for %s" % (timeout, what or condition))

    def key(self, name, down=True, up=True, modifiers=0):
        key, code, vk, text = KEYS[name]
        if down:
            params = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                      "windowsVirtualKeyCode": vk, "modifiers": modifiers}
            if text and not modifiers:
                params["text"] = text
            self.call("Input.dispatchKeyEvent", params)
        if up:
            self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                                 "windowsVirtualKeyCode": vk,
                                                 "modifiers": modifiers})

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                   "button": "left", "clickCount": 1})

    def click_element(self, selector):
        box = self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()"
                      % json.dumps(selector))
        self.click(box[0], box[1])

    def screenshot(self, path):
        png = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))
