#!/usr/bin/env python3
"""Runs the page's capture mode in headless Firefox and writes what the page published.

Usage: firefox-capture.py PROFILE_DIR URL HASHES_OUT TURNS_OUT [TIMEOUT_SECONDS]
       firefox-capture.py --moments PROFILE_DIR OUT URL...

With --moments, each URL is a link to a moment of the player ("index.html#r=N&k=..."): OUT gets
a line "RETRACE HASH" a link, the retrace shown paused and its data-frame-hash, once shown.

Firefox has no --dump-dom; its own remote-control server (Marionette, built into every Firefox)
reads the page instead, over a socket on localhost with length-prefixed JSON packets. HASHES_OUT
gets the capture text once the page is done (left empty otherwise), TURNS_OUT the body's
data-turns. The page's console lines go to standard error when it did not finish.
"""
import json
import os
import socket
import subprocess
import sys
import time


class Marionette:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buf = b""
        self.last_id = 0
        self.read()  # the server's greeting

    def read(self):
        while True:
            colon = self.buf.find(b":")
            if colon >= 0:
                size = int(self.buf[:colon])
                end = colon + 1 + size
                if len(self.buf) >= end:
                    packet = json.loads(self.buf[colon + 1:end])
                    self.buf = self.buf[end:]
                    return packet
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("Firefox closed the connection")
            self.buf += chunk

    def command(self, name, params):
        self.last_id += 1
        data = json.dumps([0, self.last_id, name, params]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        while True:
            _, msg_id, error, result = self.read()
            if msg_id == self.last_id:
                if error:
                    raise RuntimeError(f"{name}: {error}")
                return result

    def script(self, source):
        return self.command("WebDriver:ExecuteScript", {"script": source, "args": []})["value"]


def start(profile):
    """Firefox with its remote control, and a session; returns the process and its Marionette."""
    os.makedirs(profile, exist_ok=True)
    # 0: Firefox listens wherever is free and writes the number it took into the profile.
    with open(os.path.join(profile, "user.js"), "w") as f:
        f.write('user_pref("marionette.port", 0);\n')
    port_file = os.path.join(profile, "MarionetteActivePort")
    log = open(os.path.join(profile, "browser.log"), "w")
    browser = subprocess.Popen(
        ["firefox-esr", "--headless", "--no-remote", "--marionette", "--profile", profile,
         "about:blank"], stdout=log, stderr=subprocess.STDOUT)
    port = None
    deadline = time.monotonic() + 60
    while port is None and time.monotonic() < deadline and browser.poll() is None:
        if os.path.exists(port_file):
            text = open(port_file).read().strip()
            if text:
                port = int(text)
        time.sleep(0.1)
    if port is None:
        stop(browser)
        raise RuntimeError("Firefox did not open its remote-control port")
    firefox = Marionette(port)
    version = firefox.command("WebDriver:NewSession", {"capabilities": {}})
    print("firefox-capture: Firefox " + version["capabilities"]["browserVersion"], file=sys.stderr)
    return browser, firefox


def stop(browser, firefox=None):
    if firefox:
        try:
            firefox.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (EOFError, OSError):
            pass
    try:
        browser.wait(timeout=30)
    except subprocess.TimeoutExpired:
        browser.kill()
        browser.wait()


def moments(profile, out, urls):
    browser, firefox = start(profile)
    lines = []
    try:
        for url in urls:
            # A new document each time: a change of the fragment alone would not load the page.
            firefox.command("WebDriver:Navigate", {"url": "about:blank"})
            firefox.command("WebDriver:Navigate", {"url": url})
            value = ""
            deadline = time.monotonic() + 60
            while not value and time.monotonic() < deadline:
                time.sleep(0.2)
                value = firefox.script(
                    "const d = document.body && document.body.dataset;"
                    "return d && d.paused === '1' && d.frameHash ? d.retrace + ' ' + d.frameHash : ''")
            lines.append(value or "none")
    finally:
        with open(out, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        stop(browser, firefox)


def main():
    if sys.argv[1] == "--moments":
        moments(sys.argv[2], sys.argv[3], sys.argv[4:])
        return
    profile, url, hashes_out, turns_out = sys.argv[1:5]
    timeout = float(sys.argv[5]) if len(sys.argv) > 5 else 600
    browser, firefox = start(profile)
    hashes, turns = "", "0"
    try:
        firefox.command("WebDriver:Navigate", {"url": url})
        state = ""
        deadline = time.monotonic() + timeout
        while state not in ("done", "failed") and time.monotonic() < deadline:
            time.sleep(0.2)
            state = firefox.script("return document.body.dataset.state || ''")
        if state == "done":
            hashes = firefox.script("return document.getElementById('capture').textContent")
            turns = firefox.script("return document.body.dataset.turns || '0'")
        else:
            print(f"firefox-capture: the page ended in state '{state}'", file=sys.stderr)
            print(firefox.script("return document.getElementById('console').textContent")[-2000:],
                  file=sys.stderr)
    finally:
        with open(hashes_out, "w") as f:
            f.write(hashes)
        with open(turns_out, "w") as f:
            f.write(turns)
        stop(browser, firefox)


if __name__ == "__main__":
    main()
