#!/usr/bin/env python3
"""Runs the page's capture mode in headless Chromium on the real clock and prints its time.

Usage: chromium-capture.py [--cpuprofile FILE] BROWSER PROFILE_DIR URL [TIMEOUT_SECONDS]

--dump-dom needs --virtual-time-budget to wait for the page, and on virtual time the page's own
clock stands still, so its data-capture-ms reads 0. Here the browser is driven over its DevTools
protocol instead (on a pipe: fd 3 in, fd 4 out, messages ended by a NUL byte), the page runs on
the real clock, and data-capture-ms is printed once it is done. With --cpuprofile, V8's sampling
profiler runs over the whole page and its profile is written to FILE (.cpuprofile JSON, as
Chromium's DevTools open it). The page is first pointed at a file of the same site, so that the
capture itself runs in the process the profiler already watches.
"""
import fcntl
import json
import os
import subprocess
import sys
import time
import urllib.parse


class DevTools:
    def __init__(self, to_browser, from_browser):
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.buf = b""
        self.last_id = 0

    def read(self):
        while True:
            end = self.buf.find(b"\0")
            if end >= 0:
                message = json.loads(self.buf[:end])
                self.buf = self.buf[end + 1:]
                return message
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise EOFError("the browser closed its DevTools pipe")
            self.buf += chunk

    def command(self, method, params=None, page=None):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if page:
            message["sessionId"] = page
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_browser, data):]
        while True:
            reply = self.read()
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def evaluate(self, page, expression, default=None):
        """The expression's value in the page; default while a navigation has no page yet."""
        try:
            result = self.command("Runtime.evaluate",
                                  {"expression": expression, "returnByValue": True}, page)
        except RuntimeError:
            return default
        return result["result"].get("value", default)


def main():
    args = sys.argv[1:]
    cpuprofile = None
    if args[:1] == ["--cpuprofile"]:
        cpuprofile, args = args[1], args[2:]
    browser_path, profile, url = args[:3]
    timeout = float(args[3]) if len(args) > 3 else 600
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-quic",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"]
    if os.getuid() == 0:
        flags.insert(0, "--no-sandbox")
    commands_read, commands_write = os.pipe()
    replies_read, replies_write = os.pipe()

    def pipes():
        # Out of the way first, in case either end already is 3 or 4.
        read_end = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
        write_end = fcntl.fcntl(replies_write, fcntl.F_DUPFD, 10)
        os.dup2(read_end, 3)
        os.dup2(write_end, 4)

    log = open(os.path.join(profile, "browser.log"), "w")
    browser = subprocess.Popen([browser_path] + flags, stdout=log, stderr=subprocess.STDOUT,
                               pass_fds=(3, 4), preexec_fn=pipes)
    os.close(commands_read)
    os.close(replies_write)
    devtools = DevTools(commands_write, replies_read)
    state = ""
    try:
        target = devtools.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        # The page's own channel on the pipe: its commands carry this id.
        page = devtools.command("Target.attachToTarget",
                                {"targetId": target, "flatten": True})["sessionId"]
        devtools.command("Page.enable", None, page)
        devtools.command("Page.navigate", {"url": urllib.parse.urljoin(url, "page.css")}, page)
        deadline = time.monotonic() + 60
        while devtools.evaluate(page, "document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise RuntimeError("the site's first page did not load")
            time.sleep(0.05)
        if cpuprofile:
            devtools.command("Profiler.enable", None, page)
            devtools.command("Profiler.setSamplingInterval", {"interval": 100}, page)
            devtools.command("Profiler.start", None, page)
        devtools.command("Page.navigate", {"url": url}, page)
        deadline = time.monotonic() + timeout
        while state not in ("done", "failed") and time.monotonic() < deadline:
            time.sleep(0.05)
            state = devtools.evaluate(
                page, "document.body ? document.body.dataset.state : ''", "")
        if cpuprofile:
            profile_data = devtools.command("Profiler.stop", None, page)["profile"]
            with open(cpuprofile, "w") as f:
                json.dump(profile_data, f)
        if state == "done":
            print(devtools.evaluate(page, "document.body.dataset.captureMs"))
        else:
            print(f"chromium-capture: the page ended in state '{state}'", file=sys.stderr)
            console = "(document.getElementById('console') || {}).textContent"
            print((devtools.evaluate(page, console) or "")[-2000:], file=sys.stderr)
        try:
            devtools.command("Browser.close")
        except (EOFError, OSError):
            pass
    finally:
        os.close(commands_write)
        try:
            browser.wait(timeout=30)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
    sys.exit(0 if state == "done" else 1)


if __name__ == "__main__":
    main()
