#!/usr/bin/python3
"""The exported web page in a real browser.

Exports a small show as a page (a folder served over HTTP, and one file opened from disk), opens
it in headless Chromium and drives it over the DevTools protocol: the page loads without a
console error or a Content-Security-Policy violation, the video plays, Right goes to the next
slide's start, a slide that waits for the viewer stops there until Enter, Backspace and Left go
back, Go To Slide seeks by mouse and by keyboard, Space pauses, and a screenshot of the video in
the middle of each slide matches `lumivue render` of that slide within the codec's loss.

Usage: page_test.py --lumivue PROGRAM [--work DIR] [--keep]
The browser is $LUMIVUE_CHROMIUM, else chromium (or chromium-browser) on the PATH.
"""

import argparse
import base64
import functools
import http.server
import json
import math
import os
import shutil
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

import websocket

WIDTH, HEIGHT, FPS, WAIT_MS = 480, 360, 25, 1500
# A screenshot of a slide's middle against the slide as `render` draws it: the whole picture
# within this peak signal-to-noise ratio (VP9 at the export's default quality, decoded and
# scaled to RGB by the browser), and far closer to its own slide than to any other.
MIN_PSNR_DB = 30.0
MIN_MARGIN_DB = 10.0


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok   " + what, flush=True)


# --- pictures --------------------------------------------------------------------------------

def write_bmp(path, width, height, pixel):
    """A 24-bit BMP; pixel(x, y) gives (r, g, b)."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def read_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlace."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure("PNG kind %d/%d not read here" % (depth, colour))
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        previous = line
        if channels == 4:
            line = bytearray(v for k, v in enumerate(line) if k % 4 != 3)
        rows.append(bytes(line))
    return width, height, rows


def psnr(a, b):
    """Peak signal-to-noise ratio in dB of two pictures of the same size."""
    if a[:2] != b[:2]:
        raise Failure("sizes differ: %sx%s and %sx%s" % (a[0], a[1], b[0], b[1]))
    total, count = 0, 0
    for ra, rb in zip(a[2], b[2]):
        total += sum((x - y) * (x - y) for x, y in zip(ra, rb))
        count += len(ra)
    mse = total / count
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


# --- the show --------------------------------------------------------------------------------

COLOURS = [(40, 60, 200), (30, 170, 70), (210, 40, 40)]
CAPTIONS = ["Slide \u00abs\u00bb of the blue one", "Slide \u00abs\u00bb waits: press Enter",
            "Slide \u00abs\u00bb & <the last>"]


def make_show(lumivue, work):
    names = []
    for i, colour in enumerate(COLOURS):
        name = "slide%d.bmp" % (i + 1)
        # A white bar whose place differs per slide, so a wrong slide cannot pass.
        def pixel(x, y, i=i, colour=colour):
            return (255, 255, 255) if 40 + 60 * i <= x < 90 + 60 * i and 30 <= y < 150 else colour
        write_bmp(os.path.join(work, name), 320, 240, pixel)
        names.append(name)
    run([lumivue, "new"] + names + ["-o", "show.json", "--time", "1500"], work)
    with open(os.path.join(work, "show.json"), encoding="utf-8") as f:
        document = json.load(f)
    fixed = document["StyleSheet"]["FixedCaptions"][0]
    fixed["Lines"] = ["Holiday 2026"]  # the page's title too
    fixed["Font"]["Size"] = 14
    fixed["Transparent"] = True
    fixed["Font"]["Color"] = 0xFFFFFF
    for i, slide in enumerate(document["Slides"]):
        slide["Transition"].pop("TransitionNumber", None)
        slide["Transition"]["Effect"] = "Blend"
        slide["Transition"]["Milliseconds"] = 400
        slide["Additional_Time"] = 1500
        slide["Show_Caption"] = True
        slide["Caption"]["Lines"] = [CAPTIONS[i]]
        slide["Caption"]["Font"]["Size"] = 24
        slide["Caption"]["Font"]["Color"] = 0xFFFFFF
        slide["Caption"]["Transparent"] = True
        slide["Caption"]["HorzPosition"] = 1
        slide["Caption"]["VertPosition"] = 3
        if i == 1:
            slide["Duration"] = "sdEnterPressed"
    with open(os.path.join(work, "show.json"), "w", encoding="utf-8") as f:
        json.dump(document, f)
    run([lumivue, "build", "show.json", "-o", "show.sho"], work)
    return os.path.join(work, "show.sho")


def run(args, cwd):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy")
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr))
    return result


# --- HTTP, with ranges as a web server serves video -------------------------------------------

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{
        ".webm": "video/webm", ".mp4": "video/mp4", ".vtt": "text/vtt",
        ".json": "application/json", ".js": "text/javascript", ".css": "text/css",
        ".html": "text/html; charset=utf-8", ".jpg": "image/jpeg"})
    requests = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Handler.requests.append(self.path)
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        start, end, status = 0, len(body) - 1, 200
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].split(",")[0].partition("-")
            start = int(first) if first else max(0, len(body) - int(last))
            end = min(int(last), len(body) - 1) if first and last else len(body) - 1
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(body)))
        self.end_headers()
        self.wfile.write(body[start:end + 1])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# --- the browser -----------------------------------------------------------------------------

def find_chromium():
    named = os.environ.get("LUMIVUE_CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise Failure("no chromium: install it or name it in LUMIVUE_CHROMIUM")


class Browser:
    def __init__(self, program, profile):
        args = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-port=0",
                "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                "--window-size=%d,%d" % (WIDTH, 700), "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        self.log = open(os.path.join(profile, "..", "chromium.log"), "wb")
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise Failure("chromium did not start (see chromium.log)")
            time.sleep(0.1)
        with open(port_file) as f:
            port = int(f.readline())
        with urllib.request.urlopen("http://127.0.0.1:%d/json/version" % port) as r:
            self.version = json.load(r)["Browser"]
        self.port = port
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as r:
            page = next(t for t in json.load(r) if t["type"] == "page")
        self.socket = None
        self.attach(page)

    def attach(self, page):
        if self.socket:
            self.socket.close()
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH)

    def new_tab(self):
        """Drives a new, empty tab from here on (nothing of the last page carries over)."""
        request = urllib.request.Request("http://127.0.0.1:%d/json/new?about:blank" % self.port,
                                         method="PUT")
        with urllib.request.urlopen(request) as r:
            self.attach(json.load(r))

    def call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.socket.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == mine:
                if "error" in message:
                    raise Failure("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise Failure("script failed: %s" % json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise Failure("timed out waiting for " + what + ": " + self.evaluate(STATE))

    def key(self, key, code, keycode, text=None):
        for kind in ("rawKeyDown", "keyUp"):
            params = dict(type=kind, key=key, code=code, windowsVirtualKeyCode=keycode,
                          nativeVirtualKeyCode=keycode)
            self.call("Input.dispatchKeyEvent", **params)
            if kind == "rawKeyDown" and text:
                self.call("Input.dispatchKeyEvent", type="char", text=text, key=key, code=code)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def problems(self):
        """Console errors, uncaught exceptions and log errors seen so far."""
        found = []
        for e in self.events:
            p = e.get("params", {})
            if e["method"] == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                found.append("console: " + json.dumps(p.get("args")))
            elif e["method"] == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(p.get("exceptionDetails")))
            elif e["method"] == "Log.entryAdded" and p["entry"]["level"] == "error":
                found.append("log: " + p["entry"].get("text", ""))
        return found

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            self.log.close()


STATE = ("JSON.stringify({state: document.getElementById('lumivue').dataset.state, "
         "slide: document.getElementById('lumivue').dataset.slide, "
         "t: document.querySelector('video').currentTime, "
         "paused: document.querySelector('video').paused})")
WATCH = """
window.__violations = [];
document.addEventListener('securitypolicyviolation',
  (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
"""


def state(browser):
    return json.loads(browser.evaluate(STATE))


def open_page(browser, url, width, height, mobile=False):
    browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=1, mobile=mobile)
    browser.call("Page.navigate", url=url)
    browser.wait_for("document.readyState === 'complete' && "
                     "document.getElementById('lumivue') !== null", "the page")
    browser.wait_for("document.getElementById('lumivue').dataset.state === 'playing'",
                     "the show to play")


def near(t, ms, frames=1.5):
    """'t' (seconds) at 'ms' within a frame and a half, later only."""
    return ms / 1000 - 0.002 <= t <= ms / 1000 + frames / FPS


def test_folder_page(browser, site, cues, references, work):
    slides = cues["slides"]
    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
        open_page(browser, url, WIDTH, 700)
        check(browser.evaluate("document.title") == "Holiday 2026",
              "the page is titled by the show's fixed caption")
        check(not browser.problems() and browser.evaluate("window.__violations.length") == 0,
              "the page loads with no console error and no CSP violation %s %s"
              % (browser.problems(), browser.evaluate("window.__violations")))
        src = browser.evaluate("document.querySelector('video').currentSrc")
        t0 = state(browser)["t"]
        browser.wait_for("document.querySelector('video').currentTime > %f" % (t0 + 0.2),
                         "the video to move")
        check(src.endswith("/index.webm") and not state(browser)["paused"],
              "the video plays (%s)" % src.rsplit("/", 1)[-1])
        check(browser.evaluate("document.querySelector('video').textTracks[0].cues.length")
              == 3 and browser.evaluate(
                  "document.querySelector('video').textTracks[0].cues[2].getCueAsHTML()"
                  ".textContent") == "Slide 3 & <the last>", "the captions are a text track, one cue a slide")

        browser.key("c", "KeyC", 67, "c")
        check(browser.evaluate("document.querySelector('video').textTracks[0].mode") == "showing",
              "C shows the captions as text")
        browser.key("c", "KeyC", 67, "c")
        mp4 = browser.evaluate("""(async () => {
            const v = document.createElement('video');
            v.muted = true;
            v.src = 'index.mp4';
            await v.play();
            await new Promise((done) => setTimeout(done, 500));
            const t = v.currentTime;
            v.pause();
            return t;
          })()""")
        check(mp4 > 0.2, "the .mp4 plays too (%.2f s in half a second)" % mp4)

        # Go To Slide by mouse: the strip opens with the next slide chosen; slide 1 is clicked.
        browser.key("g", "KeyG", 71, "g")
        browser.wait_for("!document.querySelector('.strip').hidden", "the strip")
        save_screenshot(browser, os.path.join(work, "page-goto.png"))
        check(state(browser)["state"] == "choosing" and browser.evaluate(
            "document.activeElement.dataset.slide") in ("1", "2"),
            "G opens Go To Slide with the next slide chosen")
        box = browser.evaluate("(() => { const r = document.querySelectorAll('.strip button')"
                               "[0].getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()")
        browser.click(*box)
        s = state(browser)
        check(s["slide"] == "1" and near(s["t"], slides[0]["firstFrameMs"])
              and browser.evaluate("document.querySelector('.strip').hidden"),
              "a click on a thumbnail seeks to that slide's start (%.3f s)" % s["t"])

        browser.key("ArrowRight", "ArrowRight", 39)
        s = state(browser)
        check(s["slide"] == "2" and near(s["t"], slides[1]["firstFrameMs"]) and not s["paused"],
              "Right jumps to the next slide's start (%.3f s)" % s["t"])
        browser.wait_for("document.getElementById('lumivue').dataset.state === 'waiting'",
                         "slide 2 to wait", timeout=10)
        held = state(browser)
        time.sleep(1.0)  # the video would be past the hold's end by now if it had gone on
        later = state(browser)
        check(held["paused"] and abs(held["t"] - slides[1]["waitAtMs"] / 1000) < 0.01
              and later == held, "the waiting slide stops where it waits (%.3f s)" % held["t"])
        browser.key("Enter", "Enter", 13, "\r")
        s = state(browser)
        check(s["state"] == "playing" and s["slide"] == "3"
              and near(s["t"], slides[2]["firstFrameMs"]),
              "Enter goes on to the next slide's start (%.3f s)" % s["t"])
        browser.key("Backspace", "Backspace", 8)
        s = state(browser)
        check(s["slide"] == "2" and near(s["t"], slides[1]["firstFrameMs"]),
              "Backspace goes back to the previous slide's start")
        browser.wait_for("document.getElementById('lumivue').dataset.state === 'waiting'",
                         "slide 2 to wait again", timeout=10)
        browser.key("ArrowLeft", "ArrowLeft", 37)
        s = state(browser)
        check(s["slide"] == "1" and near(s["t"], slides[0]["firstFrameMs"]),
              "Left goes back from a waiting slide to the one before it")
        browser.key("ArrowLeft", "ArrowLeft", 37)
        s = state(browser)
        check(s["slide"] == "3" and near(s["t"], slides[2]["firstFrameMs"]),
              "Left on the first slide goes to the last, as the show window does")
        browser.key(" ", "Space", 32, " ")
        paused = state(browser)
        time.sleep(0.3)
        check(paused["state"] == "paused" and state(browser) == paused and "paused at Slide no. 3"
              in browser.evaluate("document.querySelector('.status').textContent"),
              "Space pauses the show")
        browser.key("p", "KeyP", 80, "p")
        check(state(browser)["state"] == "playing", "P plays it on")
        box = browser.evaluate("(() => { const r = document.querySelector('video')"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()")
        browser.click(*box)
        check(state(browser)["state"] == "ended" and not browser.evaluate(
            "document.querySelector('.end').hidden"), "a click on the last slide ends the show")

        # Go To Slide by keyboard alone.
        browser.key("g", "KeyG", 71, "g")
        browser.key("Home", "Home", 36)
        browser.key("ArrowRight", "ArrowRight", 39)
        check(browser.evaluate("document.activeElement.dataset.slide") == "1",
              "the arrow keys move through the strip")
        browser.key("Enter", "Enter", 13, "\r")
        s = state(browser)
        check(s["slide"] == "2" and near(s["t"], slides[1]["firstFrameMs"]),
              "Enter on a thumbnail seeks to that slide's start")

        browser.evaluate("document.querySelector('video').pause()")
        browser.key("f", "KeyF", 70, "f")
        browser.wait_for("document.fullscreenElement === document.getElementById('lumivue')",
                         "full screen", timeout=5)
        browser.key("Escape", "Escape", 27)
        browser.wait_for("document.fullscreenElement === null", "the end of full screen",
                         timeout=5)
        check(True, "F asks for full screen and Escape leaves it")

        browser.key("p", "KeyP", 80, "p")
        browser.wait_for("document.getElementById('lumivue').classList.contains('idle') && "
                         "getComputedStyle(document.querySelector('video')).cursor === 'none'",
                         "the pointer to hide", timeout=5)
        check(True, "the pointer is hidden while the show plays (%s)" % state(browser)["state"])

        compare_screenshots(browser, cues, references, work)
        check(not browser.problems() and browser.evaluate("window.__violations.length") == 0,
              "no console error and no CSP violation during the run")

        # The policy holds: code the page did not bring is refused, and the refusal is seen.
        ran = browser.evaluate("(() => { const s = document.createElement('script'); "
                               "s.textContent = 'window.__ran = 1'; document.body.append(s); "
                               "return new Promise((done) => setTimeout(() => "
                               "done(window.__ran === undefined && "
                               "window.__violations.length > 0), 100)); })()")
        check(ran, "an inline script the page did not bring is refused")
        browser.events.clear()

        # A phone: nothing wider than the screen, controls big enough to touch.
        open_page(browser, url, 390, 844, mobile=True)
        check(browser.evaluate("document.documentElement.scrollWidth <= 390 && "
                               "[...document.querySelectorAll('.bar button')].every("
                               "(b) => b.getBoundingClientRect().height >= 44)"),
              "on a phone the page fits its width and the buttons are 44 px or more")
        check(not browser.problems(), "the phone layout loads without an error")
        browser.wait_for("document.querySelector('video').currentTime > 1", "the first slide")
        save_screenshot(browser, os.path.join(work, "page-phone.png"))
        requested = sorted(set(p.split("?")[0] for p in Handler.requests))
        check(requested == sorted(["/index.html", "/index.css", "/index.js",
                                   "/index.cues.json", "/index.vtt", "/index.webm", "/index.mp4",
                                   "/index-1.jpg", "/index-2.jpg", "/index-3.jpg"]),
              "the page loads only its own files: " + " ".join(requested))
    finally:
        server.shutdown()


def save_screenshot(browser, path):
    """The whole view, kept for a look at the page as the viewer sees it."""
    with open(path, "wb") as f:
        f.write(base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"]))


def compare_screenshots(browser, cues, references, work):
    slides = cues["slides"]
    for i, s in enumerate(slides):
        end = slides[i + 1]["startMs"] if i + 1 < len(slides) else cues["durationMs"]
        middle = (s["shownMs"] + end) / 2
        box = browser.evaluate("""(async () => {
            const v = document.querySelector('video');
            v.pause();
            await new Promise((done) => {
              v.addEventListener('seeked', done, {once: true});
              v.currentTime = %f;
            });
            await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
            const r = v.getBoundingClientRect();
            return [r.x, r.y, r.width, r.height];
          })()""" % (middle / 1000))
        check(box[2] == WIDTH and box[3] == HEIGHT, "the video shows at its own size")
        shot = browser.call("Page.captureScreenshot", format="png", clip=dict(
            x=box[0], y=box[1], width=box[2], height=box[3], scale=1))
        png = base64.b64decode(shot["data"])
        with open(os.path.join(work, "browser-%d.png" % (i + 1)), "wb") as f:
            f.write(png)
        picture = read_png(png)
        scores = [psnr(picture, reference) for reference in references]
        others = max(score for k, score in enumerate(scores) if k != i)
        check(scores[i] >= MIN_PSNR_DB and scores[i] >= others + MIN_MARGIN_DB,
              "slide %d at %.0f ms matches render: %.1f dB (the others at most %.1f dB)"
              % (i + 1, middle, scores[i], others))


def test_single_file(browser, page):
    browser.new_tab()
    browser.call("Network.enable")
    open_page(browser, "file://" + page, WIDTH, 700)
    t0 = state(browser)["t"]
    browser.wait_for("document.querySelector('video').currentTime > %f" % (t0 + 0.2),
                     "the one-file video to move")
    check(not browser.problems() and browser.evaluate("window.__violations.length") == 0,
          "the one-file page plays with no console error and no CSP violation %s %s"
          % (browser.problems(), browser.evaluate("window.__violations")))
    urls = set(e["params"]["request"]["url"].split(",")[0] for e in browser.events
               if e["method"] == "Network.requestWillBeSent")
    check(all(u == "file://" + page or u.startswith("data:") for u in urls),
          "the one-file page loads nothing but itself and its data URLs")
    check(browser.evaluate("document.querySelectorAll('.strip img[src^=\"data:image/jpeg\"]')"
                           ".length") == 3
          and browser.evaluate("document.querySelector('video').textTracks[0].cues.length") == 3,
          "its thumbnails and captions are inside it")
    browser.key("ArrowRight", "ArrowRight", 39)
    check(state(browser)["slide"] in ("2", "3"), "Right goes on in the one-file page")
    browser.call("Network.disable")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumivue", required=True)
    parser.add_argument("--work")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    lumivue = os.path.abspath(options.lumivue)
    work = options.work or tempfile.mkdtemp(prefix="lumivue-web-")
    os.makedirs(work, exist_ok=True)
    browser = None
    started = time.monotonic()
    try:
        show = make_show(lumivue, work)
        site = os.path.join(work, "site")
        os.makedirs(site, exist_ok=True)
        common = ["--size", "%dx%d" % (WIDTH, HEIGHT), "--fps", str(FPS), "--wait", str(WAIT_MS)]
        run([lumivue, "export", show, "-o", os.path.join(site, "index.html")] + common, work)
        single = os.path.join(work, "one", "show.html")
        os.makedirs(os.path.dirname(single), exist_ok=True)
        run([lumivue, "export", show, "-o", single, "--single-file"] + common, work)
        check(os.listdir(os.path.dirname(single)) == ["show.html"],
              "--single-file writes one file")
        with open(os.path.join(site, "index.cues.json"), encoding="utf-8") as f:
            cues = json.load(f)
        check([s["waits"] for s in cues["slides"]] == [False, True, False],
              "the cue points name the slide that waits")
        references = []
        for i in range(len(COLOURS)):
            out = os.path.join(work, "render-%d.png" % (i + 1))
            run([lumivue, "render", show, "--slide", str(i + 1), "--size",
                 "%dx%d" % (WIDTH, HEIGHT), "-o", out], work)
            with open(out, "rb") as f:
                references.append(read_png(f.read()))

        profile = os.path.join(work, "profile")
        os.makedirs(profile, exist_ok=True)
        browser = Browser(find_chromium(), profile)
        print("browser: " + browser.version, flush=True)
        test_folder_page(browser, site, cues, references, work)
        test_single_file(browser, single)
        print("passed in %.1f s" % (time.monotonic() - started))
        return 0
    except Failure as failure:
        print("FAIL " + str(failure), flush=True)
        print("(work folder kept: %s)" % work)
        options.keep = True
        return 1
    finally:
        if browser:
            browser.close()
        if not options.keep and not options.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
