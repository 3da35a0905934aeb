#!/usr/bin/env python3
"""The page as a player, in headless Chromium driven through its DevTools protocol, against
quob-capture of the same tree: links to a moment (with the keys of the run) open on the capture's
frame; real keys pressed through the browser (Space, ".", ",", Left, Right, Page Down, Home, Escape,
a letter) land on the capture's frames; the live page's animation frames show what the
presentation rule gives them, plain and in blend mode (b), and the CRT look (l) changes the
picture, never the frame; a key pressed while a run plays does not keep its end
away; "copy link" gives a link that opens on the same frame; "s" saves the capture's PNG of the
frame; "r" changes the picture drawn where the show flashes and nowhere else, never the frame,
and starts on where the browser asks for reduced motion; "c" shows the capture's caption cue of
each retrace from its first; while infoview runs the region screen readers read holds the
capture's --text and is left alone while only the logo moves; the single-file page plays from
file://; embed.html; phone-size windows have no horizontal
scroll and controls of at least 44 px; the site plays offline once opened from this machine.

Usage: web-player-test.py BROWSER SITE_DIR CAPTURE_BIN DATA_DIR SCRATCH [SHOTS_DIR]

Serves SITE_DIR itself on loopback. Prints a line a check; exits 1 when any fails. With
SHOTS_DIR, screenshots of the start screen, the bar, captions with reduced flashing, both phone
sizes and the single file go there.
"""
import functools
import http.server
import json
import math
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser  # noqa: E402

BROWSER, SITE, CAPTURE, DATA, SCRATCH = sys.argv[1:6]
SHOTS = sys.argv[6] if len(sys.argv) > 6 else ""
failures = 0


def check(name, ok, detail=""):
    global failures
    print("web-player-test: %-58s %s%s" % (name, "ok" if ok else "FAILED", "" if ok else ": " + detail))
    if not ok:
        failures += 1


_native = {}


def native(program, options):
    """quob-capture's hash lines for a program and scripted keys: {retrace: hash}."""
    key = (program, tuple(options))
    if key not in _native:
        out = os.path.join(SCRATCH, "native-%d.hashes" % len(_native))
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([CAPTURE, program, "--dir", DATA, *options, "--hashes", out],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            _native[key] = {int(n): h for n, h in (line.split() for line in f)}
    return _native[key]


class Server:
    def __init__(self, site=SITE):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=site)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def shown(b, retrace, timeout=60):
    """Waits for the page to show `retrace`; returns its frame hash."""
    b.wait("document.body && document.body.dataset.retrace === '%d'" % retrace, timeout,
           "retrace %d (the page shows %s)" % (retrace, b.data("retrace") if b.session else "?"))
    return b.data("frameHash")


def open_moment(b, url):
    b.open("about:blank")
    b.open(url)
    b.wait("document.body && document.body.dataset.retrace && document.body.dataset.paused === '1'",
           60, "a frame shown paused at " + url)
    return int(b.data("retrace")), b.data("frameHash")


def profile(name):
    path = os.path.join(SCRATCH, "profile-" + name)
    os.makedirs(path, exist_ok=True)
    return path


def moments(b, base):
    # (fragment, program, quob-capture's keys, the retrace it names)
    cases = [
        ("r=1", "intro", [], 1),
        ("r=61", "intro", [], 61),
        ("t=1:23.4", "intro", [], 5838),
        ("r=4500&k=4000:01,4003:81", "intro", ["--esc-down", "4000", "--esc-up", "4003"], 4500),
        # Escape held, then any other key's code over it on the port: no longer down.
        ("r=3000&k=2500:01,2600:39,2600:B9", "intro", ["--esc-down", "2500", "--key", "2600"], 3000),
        # Past the end of a run that Escape cut short: its last retrace.
        ("r=6200&k=6000:01,6003:81", "intro", ["--esc-down", "6000", "--esc-up", "6003"], 6200),
        ("r=9377", "intro", [], 9377),
        ("r=300&p=infoview", "infoview", [], 300),
        ("r=900&k=600:01,610:81&p=infoview", "infoview", ["--esc-down", "600", "--esc-up", "610"], 900),
    ]
    for fragment, program, keys, retrace in cases:
        lines = native(program, keys if program == "intro" else keys + ["--to", "1000"])
        expected = min(retrace, max(lines))
        try:
            at, frame = open_moment(b, base + "/index.html#" + fragment)
            check("#%s opens on retrace %d" % (fragment, expected), at == expected and
                  frame == lines[expected], "retrace %d hash %s, native %s" %
                  (at, frame, lines.get(expected)))
        except TimeoutError as e:
            check("#%s opens on retrace %d" % (fragment, expected), False, str(e))


def keys(b, base):
    lines = native("intro", [])
    open_moment(b, base + "/index.html#r=1000")
    # (key, the retrace it lands on)
    steps = [("Period", 1001), ("Period", 1002), ("Comma", 1001), ("Left", 651), ("Right", 1001),
             ("PageDown", 3720), ("PageUp", 61), ("Up", 4261), ("Down", 61), ("Home", 1)]
    for key, retrace in steps:
        b.key(key)
        try:
            frame = shown(b, retrace, 30)
            check("key %s lands on retrace %d" % (key, retrace), frame == lines[retrace],
                  "hash %s, native %s" % (frame, lines[retrace]))
        except TimeoutError as e:
            check("key %s lands on retrace %d" % (key, retrace), False, str(e))
    # Space plays and pauses again; the frame it pauses on is the capture's.
    b.key("Space")
    b.wait("document.body.dataset.paused === '0' && Number(document.body.dataset.retrace) > 40",
           30, "playing after Space")
    b.key("Space")
    b.wait("document.body.dataset.paused === '1'", 10, "paused after Space")
    time.sleep(0.2)
    at = int(b.data("retrace"))
    check("Space plays, Space pauses on the capture's frame (retrace %d)" % at,
          b.data("frameHash") == lines[at], "hash %s, native %s" % (b.data("frameHash"), lines[at]))


def live_keys_and_links(b, base):
    # Escape pressed for real while paused at 300 goes to the program and into the link.
    open_moment(b, base + "/index.html#r=300")
    b.key("Escape", up=False)
    b.key("Period")
    shown(b, 301)
    b.key("Escape", down=False)
    b.key("Period")
    frame = shown(b, 302)
    b.click_element("#copy")
    b.wait("document.body.dataset.link && document.body.dataset.link.includes('r=302')", 10)
    link = b.data("link")
    lines = native("intro", ["--esc-down", "300", "--esc-up", "301"])
    check("a real Escape goes to the program and into the link",
          "k=300:01,301:81" in link and frame == lines[302], "link %s, hash %s, native %s" %
          (link, frame, lines[302]))
    at, again = open_moment(b, link)
    check("the copied link opens on the same frame", at == 302 and again == frame,
          "retrace %d hash %s, before %s" % (at, again, frame))


def skip_and_seek_bar(b, base):
    """Skip holds Escape down while pressed; a click on the seek bar seeks there."""
    open_moment(b, base + "/index.html#r=300")
    b.wait("getComputedStyle(document.getElementById('bar')).opacity === '1'", 10, "the bar")
    box = b.js("(() => { const r = document.getElementById('skip').getBoundingClientRect();"
               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    b.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": box[0], "y": box[1],
                                        "button": "left", "clickCount": 1})
    b.key("Period")
    shown(b, 301)
    b.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": box[0], "y": box[1],
                                        "button": "left", "clickCount": 1})
    b.key("Period")
    frame = shown(b, 302)
    link = b.data("link")
    lines = native("intro", ["--esc-down", "300", "--esc-up", "301"])
    check("Skip holds Escape down while pressed", "k=300:01,301:81" in link and frame == lines[302],
          "link %s, hash %s, native %s" % (link, frame, lines[302]))
    # A quarter of the way along the seek bar: a quarter of the show.
    track = b.js("(() => { const r = document.getElementById('seek').getBoundingClientRect();"
                 " return [r.left, r.width, r.top + r.height / 2]; })()")
    b.wait("getComputedStyle(document.getElementById('bar')).opacity === '1'", 10, "the bar")
    b.click(track[0] + track[1] / 4, track[2])
    b.wait("document.body.dataset.retrace !== '302'", 30, "a seek from the bar")
    time.sleep(0.5)
    at = int(b.data("retrace"))
    quarter = 9377 / 4
    check("a click a quarter along the seek bar lands there (retrace %d)" % at,
          abs(at - quarter) < 9377 / track[1] + 2 and b.data("frameHash") == lines.get(at),
          "hash %s, native %s" % (b.data("frameHash"), lines.get(at)))


def run_ends_after_a_key(b, base):
    # The defect of old: a key sent while the run was suspended kept its end away for good.
    open_moment(b, base + "/index.html#r=9300")
    b.key("Space")
    b.key("KeyA")
    try:
        b.wait("document.body.dataset.state === 'ended'", 20, "the end screen")
        visible = b.js("!document.getElementById('end').hidden")
        check("intro ends after a key pressed while it plays", visible, "no end screen")
    except TimeoutError as e:
        check("intro ends after a key pressed while it plays", False, str(e))
    # infoview looks at Escape once its logo ripples.
    open_moment(b, base + "/index.html#r=650&p=infoview")
    b.key("Space")
    b.wait("document.body.dataset.paused === '0'", 10, "infoview playing")
    b.key("KeyA")
    # Held for a few retraces, as a finger does: the program looks once a frame.
    b.key("Escape", up=False)
    time.sleep(0.1)
    b.key("Escape", down=False)
    try:
        b.wait("document.body.dataset.state === 'ended'", 20, "the end screen")
        check("infoview ends at a real Escape after a letter", b.data("exitCode") == "0",
              "exit code " + b.data("exitCode"))
    except TimeoutError as e:
        check("infoview ends at a real Escape after a letter", False, str(e))


def screenshot_key(b, base):
    downloads = os.path.join(SCRATCH, "downloads")
    os.makedirs(downloads, exist_ok=True)
    b.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},
           session=False)
    open_moment(b, base + "/index.html#r=4800")
    b.key("KeyS")
    saved = os.path.join(downloads, "intro-04800.png")
    deadline = time.monotonic() + 20
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    pngs = os.path.join(SCRATCH, "png")
    os.makedirs(pngs, exist_ok=True)
    subprocess.run([CAPTURE, "intro", "--dir", DATA, "--from", "4800", "--to", "4800", "--png",
                    pngs], check=False, stdout=subprocess.DEVNULL)
    same = os.path.exists(saved) and open(saved, "rb").read() == \
        open(os.path.join(pngs, "04800.png"), "rb").read()
    check("s saves quob-capture's PNG of the frame shown", same,
          "saved %s" % (os.path.getsize(saved) if os.path.exists(saved) else "nothing"))


def refresh_log(b, since=0):
    """The refreshes the presentation rule gave, after the first `since`: (start ms, retrace,
    retraces mixed)."""
    entries = (b.data("refreshLog") or "").split()
    return [(float(t), int(n), int(k)) for t, n, k in (e.split(":") for e in entries)][since:]


def on_screen(ms):
    """The retraces that may be on the show's screen at `ms` into it: retrace n from n/70 s for
    one retrace (both at a boundary, which the log's microseconds cannot place)."""
    at = ms * 70 / 1000
    return {math.floor(at - 1e-4), math.floor(at + 1e-4)}


def presentation(b, base):
    lines = native("intro", [])
    b.open("about:blank")
    b.open(base + "/index.html?autostart=intro&refresh-log=1&blend=0&look=sharp")
    b.wait("document.body.dataset.refreshHz && (document.body.dataset.refreshLog || '')"
           ".split(' ').length >= 150", 40, "the display's rate found and 150 refreshes shown")
    period = 1000 / float(b.data("refreshHz"))
    log = refresh_log(b)
    # Each frame's refresh starts on the display's beat and shows the retrace on the show's
    # screen as it starts; one refresh after another, no two retraces in a row are left out.
    off_beat = [(t1, t2) for (t1, _, _), (t2, _, _) in zip(log, log[1:])
                if abs((t2 - t1) / period - round((t2 - t1) / period)) > 0.1]
    wrong = [(t, n) for t, n, _ in log if n not in on_screen(t)]
    steps = [n2 - n1 for (t1, n1, _), (t2, n2, _) in zip(log, log[1:])
             if round((t2 - t1) / period) == 1]
    two_dropped = [i for i in range(len(steps) - 1) if steps[i] > 1 and steps[i + 1] > 1]
    rate = 1000 / period
    check("each animation frame shows the rule's retrace (%.2f Hz)" % rate,
          not off_beat and not wrong and (rate >= 70 or not two_dropped) and len(steps) > 50,
          "off the beat %s, wrong %s, two left out at %s" % (off_beat[:3], wrong[:3],
                                                           two_dropped[:3]))
    # Blend mode: each refresh mixes the retraces on the show's screen during it, the newest the
    # one as it ends.
    b.key("KeyB")
    b.wait("document.body.dataset.blend === '1'", 10, "blend mode on")
    since = len(refresh_log(b))
    time.sleep(2)
    log = refresh_log(b, since)[-100:]
    wrong = [(t, n, k) for t, n, k in log
             if n not in on_screen(t + period) or not 1 <= k <= n - min(on_screen(t)) + 1]
    check("blend mode: each refresh mixes the retraces it covers",
          len(log) > 20 and not wrong and any(k > 1 for _, _, k in log),
          "%d refreshes, wrong %s" % (len(log), wrong[:3]))
    # Paused, the picture is the retrace itself; the CRT look changes the picture, not the frame.
    b.key("Space")
    b.wait("document.body.dataset.paused === '1'", 10, "paused")
    time.sleep(0.3)
    at = int(b.data("retrace"))
    paused_hash = b.data("frameHash")
    b.key("KeyL")
    b.wait("document.body.dataset.look === 'crt'", 10, "the CRT look on")
    time.sleep(0.3)
    canvas = b.js("(() => { const s = document.getElementById('screen');"
                  " return [s.width, s.height, Math.round(s.clientWidth * devicePixelRatio)]; })()")
    check("the CRT look at the box's own size, the frame the capture's (retrace %d)" % at,
          paused_hash == lines[at] and b.data("frameHash") == lines[at] and
          canvas[0] == canvas[2] and canvas[0] % 320 != 0,
          "hash %s, native %s, canvas %s" % (b.data("frameHash"), lines[at], canvas))
    # Kept for the next visit, as the buttons show them.
    b.open("about:blank")
    b.open(base + "/index.html#r=4800")
    b.wait("document.body.dataset.look === 'crt' && document.body.dataset.blend === '1'", 30,
           "the settings kept")
    if SHOTS:
        time.sleep(0.3)
        b.screenshot(os.path.join(SHOTS, "crt.png"))
    pressed = b.js("[...document.querySelectorAll('#blend, #look')]"
                   ".map((e) => e.getAttribute('aria-pressed')).join()")
    keys_listed = b.js("document.getElementById('keys-table').textContent")
    b.click_element("#look")
    b.wait("document.body.dataset.look === 'sharp'", 10, "the CRT button")
    b.click_element("#blend")
    b.wait("document.body.dataset.blend === '0'", 10, "the blend button")
    check("the settings are kept, shown and in the list of keys",
          pressed == "true,true" and "blend mode" in keys_listed and "CRT look" in keys_listed,
          "pressed %s" % pressed)


def small_screens(b, base):
    for width, height in ((390, 844), (844, 390)):
        b.size(width, height, mobile=True)
        open_moment(b, base + "/index.html#r=4800")
        b.js("document.getElementById('bar').classList.add('shown')")
        time.sleep(0.3)
        layout = b.js("""(() => {
          const small = [];
          for (const e of document.querySelectorAll('#bar button, #bar input, #seek')) {
            const r = e.getBoundingClientRect();
            if (r.width > 0 && (r.width < 44 || r.height < 24 || (e.tagName === 'BUTTON' && r.height < 44)))
              small.push(e.id + ' ' + Math.round(r.width) + 'x' + Math.round(r.height));
          }
          const c = document.getElementById('screen').getBoundingClientRect();
          return { scroll: document.documentElement.scrollWidth, inner: innerWidth,
                   w: c.width, h: c.height, small: small };
        })()""")
        name = "%d x %d" % (width, height)
        check(name + ": no horizontal scroll", layout["scroll"] <= layout["inner"], json.dumps(layout))
        full = abs(layout["w"] - width) <= 1 if width < height else abs(layout["h"] - height) <= 1
        check(name + ": the picture takes the full %s at 4:3" % ("width" if width < height else "height"),
              full and abs(layout["w"] * 3 - layout["h"] * 4) <= 4, json.dumps(layout))
        check(name + ": every control at least 44 px", not layout["small"], json.dumps(layout["small"]))
        if SHOTS:
            b.screenshot(os.path.join(SHOTS, "phone-%dx%d.png" % (width, height)))
    b.size(1024, 768)


def single_file(b):
    lines = native("intro", [])
    url = "file://" + os.path.abspath(os.path.join(SITE, "quob.html"))
    try:
        at, frame = open_moment(b, url + "#r=4800")
        check("quob.html from file:// opens on retrace 4800", at == 4800 and frame == lines[4800],
              "retrace %d hash %s" % (at, frame))
        b.open("about:blank")
        b.open(url)
        b.wait("document.body && document.body.dataset.still", 30, "the still")
        if SHOTS:
            b.screenshot(os.path.join(SHOTS, "single-file-start.png"))
        check("quob.html from file:// shows the start screen's still", True)
    except TimeoutError as e:
        check("quob.html from file:// plays", False, str(e))


def without_picture_strip(b):
    """A site without quob.2: both programs still start, and intro runs on without it."""
    site = os.path.join(SCRATCH, "site-without-quob.2")
    data = os.path.join(SCRATCH, "data-without-quob.2")
    for d in (site, data):
        os.makedirs(d, exist_ok=True)
    for name in os.listdir(SITE):
        if name != "quob.2" and not os.path.exists(os.path.join(site, name)):
            os.symlink(os.path.abspath(os.path.join(SITE, name)), os.path.join(site, name))
    if not os.path.exists(os.path.join(data, "quob.1")):
        os.symlink(os.path.abspath(os.path.join(DATA, "quob.1")), os.path.join(data, "quob.1"))
    lines = {}
    out = os.path.join(SCRATCH, "without-quob.2.hashes")
    subprocess.run([CAPTURE, "intro", "--dir", data, "--to", "6000", "--hashes", out],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        lines = {int(n): h for n, h in (line.split() for line in f)}
    server = Server(site)
    try:
        b.open(server.url + "/index.html")
        b.wait("document.body && document.body.dataset.state === 'start'", 30, "the start screen")
        enabled = b.js("!document.getElementById('start-intro').disabled && "
                       "!document.getElementById('start-infoview').disabled")
        check("without quob.2 both start buttons work", enabled, "disabled")
        at, frame = open_moment(b, server.url + "/index.html#r=6000")
        check("without quob.2 intro runs on, as natively", at == 6000 and frame == lines[6000] and
              frame != native("intro", [])[6000],
              "retrace %d hash %s, native %s" % (at, frame, lines.get(6000)))
    finally:
        server.stop()


def embed(b, base):
    lines = native("intro", [])
    at, frame = open_moment(b, base + "/embed.html#r=4800")
    bare = b.js("getComputedStyle(document.querySelector('#start h1')).display === 'none'")
    check("embed.html opens the link, the picture and the bar only",
          at == 4800 and frame == lines[4800] and bare, "retrace %d hash %s" % (at, frame))


def sound_after_a_click(b, base):
    """?autostart plays silent where the browser wants a gesture; a click brings the sound."""
    b.open(base + "/index.html?autostart=intro")
    try:
        b.wait("document.body && Number(document.body.dataset.retrace) > 10", 30, "intro playing")
        held = b.data("sound")
        b.click(b.width / 2, b.height / 3)
        b.wait("document.body.dataset.sound === 'running'", 10, "the sound after a click")
        check("?autostart: silent until a click, then the sound plays", held == "suspended",
              "before the click: " + held)
    except TimeoutError as e:
        check("?autostart: silent until a click, then the sound plays", False, str(e))


def offline(b):
    lines = native("intro", [])
    server = Server()
    b.open(server.url + "/index.html")
    try:
        b.wait("document.body && document.body.dataset.offline === 'ready' && "
               "!!navigator.serviceWorker.controller", 30, "the service worker")
    except TimeoutError as e:
        check("the site plays offline once opened", False, str(e))
        server.stop()
        return
    server.stop()
    try:
        at, frame = open_moment(b, server.url + "/index.html#r=4800")
        check("the site plays offline once opened", at == 4800 and frame == lines[4800],
              "retrace %d hash %s" % (at, frame))
    except TimeoutError as e:
        check("the site plays offline once opened", False, str(e))


CANVAS_DIGEST = """(() => {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let h = 0;
  for (let i = 0; i < d.length; i += 4) h = (h * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) >>> 0;
  return h + ' ' + c.width + 'x' + c.height;
})()"""


def stepped(b, url, safe, steps):
    """Opens url paused, turns reduce flashing on with r if `safe`, steps `steps` retraces; the
    canvas's digest and the frame's hash there."""
    at, _ = open_moment(b, url)
    if safe:
        b.key("KeyR")
        b.wait("document.body.dataset.safe === '1'", 10, "reduce flashing on")
    for n in range(1, steps + 1):
        b.key("Period")
        shown(b, at + n)
    return b.js(CANVAS_DIGEST), b.data("frameHash")


def reduce_flashing(b, base):
    """r changes the picture drawn where the show flashes and nowhere else, never the frame; the
    setting starts on where the browser asks for reduced motion."""
    lines = native("intro", [])
    for start, flashes in ((8150, True), (4800, False)):
        end = start + 40
        plain, plain_hash = stepped(b, base + "/index.html#r=%d" % start, False, 40)
        safe, safe_hash = stepped(b, base + "/index.html#r=%d" % start, True, 40)
        check("reduce flashing %s the picture at %d, not the frame" %
              ("changes" if flashes else "keeps", end),
              plain_hash == lines[end] and safe_hash == lines[end] and (plain != safe) == flashes,
              "canvas %s / %s, hashes %s %s, native %s" % (plain, safe, plain_hash, safe_hash,
                                                          lines[end]))
    b.call("Emulation.setEmulatedMedia",
           {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
    try:
        b.open("about:blank")
        b.open(base + "/index.html")
        b.wait("document.body && document.body.dataset.state === 'start'", 30, "the start screen")
        check("reduce flashing is on at the start where the browser asks for reduced motion",
              b.data("safe") == "1" and b.js("document.getElementById('start-safe').checked"),
              "data-safe %s" % b.data("safe"))
    finally:
        b.call("Emulation.setEmulatedMedia", {"features": []})


def native_cues(options):
    """quob-capture's caption cues of intro with scripted keys: [(first retrace, text)]."""
    vtt = os.path.join(SCRATCH, "intro.vtt")
    subprocess.run([CAPTURE, "intro", "--dir", DATA, *options, "--captions", vtt,
                    "--hashes", os.devnull], check=True, stdout=subprocess.DEVNULL)
    cues = []
    with open(vtt) as f:
        for block in f.read().split("\n\n"):
            rows = block.strip().split("\n")
            if len(rows) < 2 or "-->" not in rows[0]:
                continue
            h, m, sec = rows[0].split(" --> ")[0].split(":")
            cues.append((round((int(h) * 3600 + int(m) * 60 + float(sec)) * 70) + 1,
                         "\n".join(rows[1:])))
    return cues


def captions(b, base):
    """CC shows the capture's cue of the retrace shown: the banner, each effect from its first
    frame, the ending; and in a run cut short by Escape, that run's own cue."""
    cues = native_cues([])
    open_moment(b, base + "/index.html#r=1")
    b.key("KeyC")
    b.wait("document.body.dataset.captions === '1'", 10, "captions on")
    wrong = []
    fade = "\n\u266a The music fades out"
    for i, (first, text) in enumerate(cues):
        before = cues[i - 1][1] if i else None
        moments = [(first, text), (first - 1, before)]
        # The capture tells the fade from the retrace whose frame asks for it; a run played
        # stands on that retrace before the ask, and tells it from the next, where it is heard.
        if text.endswith(fade) and not (before or "").endswith(fade):
            moments = [(first + 1, text), (first, text[:-len(fade)]), (first - 1, before)]
        for at, expected in moments:
            if at < 1:
                continue
            b.js("window.quobPlayer.seekTo(%d)" % at)
            shown(b, at)
            caption = b.data("caption")
            visible = b.js("!document.getElementById('caption').hidden")
            if caption != expected or not visible:
                wrong.append("%d: %r, not %r" % (at, caption, expected))
    check("CC shows each cue from its first retrace (%d cues)" % len(cues), cues and not wrong,
          "; ".join(wrong[:3]))
    if SHOTS:
        b.js("window.quobPlayer.seekTo(%d)" % (cues[2][0] + 100))
        shown(b, cues[2][0] + 100)
        b.key("KeyR")
        time.sleep(0.3)
        b.screenshot(os.path.join(SHOTS, "captions-and-calm.png"))
    b.key("KeyC")
    b.wait("document.body.dataset.captions === '0'", 10, "captions off")
    check("CC off hides the caption", b.js("document.getElementById('caption').hidden"))
    # Escape held cuts effects short: the captions follow the run shown, not one without keys.
    wrong = []
    for link, options, at in (
            ("r=4500&k=4000:01,4003:81", ["--esc-down", "4000", "--esc-up", "4003"], 4500),
            ("r=6200&k=6000:01,6003:81", ["--esc-down", "6000", "--esc-up", "6003"], 6200)):
        expected = [text for first, text in native_cues(options) if first <= at][-1]
        open_moment(b, base + "/index.html#" + link)
        b.key("KeyC")
        b.wait("document.body.dataset.captions === '1'", 10, "captions on")
        caption = b.data("caption")
        if caption != expected:
            wrong.append("%s: %r, not %r" % (link, caption, expected))
        b.key("KeyC")
        b.wait("document.body.dataset.captions === '0'", 10, "captions off")
    check("CC after Escape shows that run's caption", not wrong, "; ".join(wrong))


def notes_text(b, base):
    """While infoview runs, the region screen readers read holds the notes' text box, as the
    capture's --text writes it, and changes with the text, not with the logo."""
    out = os.path.join(SCRATCH, "notes.txt")
    subprocess.run([CAPTURE, "infoview", "--dir", DATA, "--to", "800", "--text", out],
                   check=True, stdout=subprocess.DEVNULL)
    blocks = {}
    with open(out, encoding="utf-8") as f:
        retrace = None
        for row in f.read().split("\n"):
            if row.startswith("RETRACE "):
                retrace = int(row.split()[1])
                blocks[retrace] = []
            elif retrace is not None:
                blocks[retrace].append(row)
    def block_at(n):
        return "\n".join(blocks[max(r for r in blocks if r <= n)]).rstrip("\n")
    region = "document.getElementById('notes-text').textContent.replace(/\\n+$/, '')"
    open_moment(b, base + "/index.html#r=150&p=infoview")
    at150 = b.js(region)
    b.js("window.quobPlayer.seekTo(400)")
    shown(b, 400)
    b.wait("%s === %s" % (region, json.dumps(block_at(400))), 10, "the notes at 400")
    # The logo ripples while the text stands still: the region is not touched.
    b.js("""window.notesChanges = 0;
      new MutationObserver(() => window.notesChanges++).observe(
        document.getElementById('notes-text'), { childList: true, characterData: true, subtree: true });""")
    b.key("Space")
    b.wait("Number(document.body.dataset.retrace) > 600", 30, "infoview playing")
    b.key("Space")
    label = b.js("document.getElementById('notes').getAttribute('aria-label')")
    check("the notes region holds the capture's text while infoview runs",
          at150 == block_at(150) and b.js(region) == block_at(int(b.data("retrace"))) and
          label == "The notes", "at 150: %r" % at150[:80])
    check("the notes region stays as it is while only the logo moves",
          b.js("window.notesChanges") == 0, "%s changes" % b.js("window.notesChanges"))


def screens(b, base):
    if not SHOTS:
        return
    b.open(base + "/index.html")
    b.wait("document.body && document.body.dataset.still", 30)
    b.screenshot(os.path.join(SHOTS, "start.png"))
    open_moment(b, base + "/index.html#r=4800")
    b.screenshot(os.path.join(SHOTS, "bar.png"))
    b.key("Question")
    time.sleep(0.5)
    b.screenshot(os.path.join(SHOTS, "keys.png"))


def main():
    server = Server()
    b = Browser(BROWSER, profile("chromium"))
    try:
        for test in (moments, keys, live_keys_and_links, skip_and_seek_bar, run_ends_after_a_key,
                     screenshot_key, presentation, reduce_flashing, captions, notes_text,
                     small_screens, embed, screens):
            try:
                test(b, server.url)
            except (TimeoutError, RuntimeError, KeyError, subprocess.CalledProcessError) as e:
                check(test.__name__, False, "%s: %s" % (type(e).__name__, e))
        single_file(b)
        without_picture_strip(b)
        logged = [e for e in b.events if e.get("method") == "Runtime.consoleAPICalled" and
                  e["params"]["type"] == "error"]
        check("no error in the browser's log", not logged,
              json.dumps([a.get("value") for e in logged[:3] for a in e["params"]["args"]]))
    finally:
        b.close()
        server.stop()
    # Sound as a viewer's browser allows it: only after a gesture.
    server = Server()
    b = Browser(BROWSER, profile("gesture"), autoplay=False)
    try:
        sound_after_a_click(b, server.url)
    finally:
        b.close()
        server.stop()
    # Offline in a browser of its own, on a server it sees go away.
    b = Browser(BROWSER, profile("offline"))
    try:
        offline(b)
    finally:
        b.close()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
