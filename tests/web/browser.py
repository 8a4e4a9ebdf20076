"""The test's own headless browsers, and a static web server on 127.0.0.1:
what make test-web and make bench use to run the page in a real browser.
Chromium's headless shell is driven through the DevTools protocol, Firefox
ESR through WebDriver BiDi; each is given the same few things to do (load,
evaluate, type, point, choose or drop a file, take a picture).

Each browser is started directly (the scripts in /usr/bin that start them
would outlive their end), with a profile folder of its own, and ended with
everything it started by its process id however the test ends; the server
picks a free port."""

import base64
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

import websocket

from serve import Server  # noqa: F401 (the tests take it from here)

CHROMIUM = os.environ.get("VARNHOLT_CHROMIUM", "/usr/lib/chromium/chromium-headless-shell")
# Firefox itself, not the script in /usr/bin that starts it.
FIREFOX = os.environ.get("VARNHOLT_FIREFOX", "/usr/lib/firefox-esr/firefox-esr")
# A processor model that qemu-x86_64 emulates for the browser (make
# test-processors), which then runs as one process, all of it emulated.
EMULATED_PROCESSOR = os.environ.get("VARNHOLT_EMULATED_PROCESSOR")

# How long a wait for something that must come goes on before it counts as
# never coming: far longer than anything takes on a slow, busy machine.
PATIENCE = 60.0


# The keys as the DevTools protocol types them: the key's name, its code,
# its Windows key code, and the Shift it needs.
def key_event(c):
    if c == " ":
        return {"key": " ", "code": "Space", "windowsVirtualKeyCode": 32, "text": " "}
    shifted = c.isupper()
    base = c.upper()
    code = ("Key" + base) if base.isalpha() else ("Digit" + c) if c.isdigit() else ""
    return {"key": c, "code": code, "windowsVirtualKeyCode": ord(base), "text": c, "modifiers": 8 if shifted else 0}


class _Browser:
    """What both browsers share: the process, ended with all it started by
    its process id, its profile folder, and the waits."""

    name = None

    def _start(self, flags, **kwargs):
        self.next_id = 0
        self.process = subprocess.Popen(flags, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        start_new_session=True, **kwargs)

    def send(self, method, **params):
        """Sends a command and waits for its answer, passing over the events
        that come meanwhile. Both protocols answer a command with a message
        of its id; each says in its own way that it failed (_error)."""
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                error = self._error(message)
                if error:
                    raise RuntimeError("%s: %s" % (method, error))
                return message.get("result", {})

    def wait_for(self, expression, what, patience=PATIENCE):
        """Waits until the expression is true in the page, a frame at a time
        (the browser's own frames, where a test keeps the page's)."""
        deadline = time.monotonic() + patience
        while not self.evaluate("new Promise(r => (window.testFrames ? testFrames.real : requestAnimationFrame)"
                                "(() => r(!!(%s))))" % expression):
            if time.monotonic() > deadline:
                raise AssertionError("never came: " + what)

    def canvas_origin(self):
        return self.evaluate("(() => { const b = document.getElementById('canvas').getBoundingClientRect();"
                             " return [b.left, b.top]; })()")

    def close(self):
        if getattr(self, "socket", None):
            try:
                self.socket.close()
            except OSError:
                pass
        if getattr(self, "process", None):
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Browser(_Browser):
    """Chromium's headless shell with one page, over its DevTools
    connection."""

    name = "Chromium"

    def __init__(self, width=1000, height=1200):
        self.profile = tempfile.mkdtemp(prefix="varnholt-chromium-")
        flags = [CHROMIUM, "--remote-debugging-port=0", "--user-data-dir=" + self.profile, "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                 "--force-device-scale-factor=1", "--window-size=%d,%d" % (width, height), "about:blank"]
        # Chromium's sandbox refuses to run as root; a user's run keeps it.
        if os.geteuid() == 0:
            flags.insert(1, "--no-sandbox")
        if EMULATED_PROCESSOR:
            flags = ["qemu-x86_64", "-cpu", EMULATED_PROCESSOR] + flags + ["--single-process", "--no-zygote"]
        self.held = []  # the mouse buttons held, as the protocol names them
        try:
            self._start(flags, stderr=subprocess.DEVNULL)
            self._connect()
        except BaseException:
            self.close()
            raise

    def _connect(self):
        # Chromium writes its port into the profile once it listens.
        active = os.path.join(self.profile, "DevToolsActivePort")

        def written():
            try:
                with open(active) as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        deadline = time.monotonic() + PATIENCE
        while written().count("\n") < 1:
            if self.process.poll() is not None:
                raise RuntimeError("Chromium ended at its start (status %s)" % self.process.returncode)
            if time.monotonic() > deadline:
                raise RuntimeError("Chromium did not start")
            time.sleep(0.05)
        port = int(written().split("\n")[0])
        # The port is written as the browser begins to listen; on a busy
        # machine its first answers may still be refused or cut off.
        while True:
            try:
                targets = json.loads(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port).read())
                break
            except (ConnectionError, urllib.error.URLError):
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=PATIENCE,
                                                  suppress_origin=True)
        self.send("Page.enable")
        self.send("Runtime.enable")

    @staticmethod
    def _error(message):
        return message.get("error")

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page, promises
        awaited."""
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("in the page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def add_preload(self, source):
        """A script that each page loaded from now on runs before its own."""
        self.send("Page.addScriptToEvaluateOnNewDocument", source=source)

    def navigate(self, url):
        self.send("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete'", "the page's load")

    def type_key(self, c):
        """Presses and releases the key that types c."""
        event = key_event(c)
        for kind in ("keyDown", "keyUp"):
            e = dict(event, type=kind)
            if kind == "keyUp":
                e.pop("text")
            self.send("Input.dispatchKeyEvent", **e)

    def mouse(self, kind, x, y, button=None):
        """The mouse moved to (x, y) in the page ("move"), or the button (1
        left, 2 middle, 3 right) pressed or released there; a move carries
        the buttons held."""
        names = {1: "left", 2: "middle", 3: "right"}
        bits = {"left": 1, "right": 2, "middle": 4}
        params = {"x": x, "y": y}
        if kind == "move":
            params.update(type="mouseMoved")
            if self.held:
                params.update(button=self.held[0], buttons=sum(bits[b] for b in self.held))
        else:
            name = names[button]
            if kind == "press":
                self.held.append(name)
            elif name in self.held:
                self.held.remove(name)
            params.update(type="mousePressed" if kind == "press" else "mouseReleased", button=name, clickCount=1)
        self.send("Input.dispatchMouseEvent", **params)

    def choose_file(self, selector, path):
        """The file given to the page's file chooser, as a user chooses it."""
        document = self.send("DOM.getDocument")["root"]["nodeId"]
        chooser = self.send("DOM.querySelector", nodeId=document, selector=selector)["nodeId"]
        self.send("DOM.setFileInputFiles", nodeId=chooser, files=[path])

    def drop_file(self, x, y, path):
        """The file dragged onto the page and dropped at (x, y)."""
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)

    def screenshot(self, x, y, width, height):
        """The page's pixels in the box, as the compositor shows them."""
        data = self.send("Page.captureScreenshot", format="png",
                         clip={"x": x, "y": y, "width": width, "height": height, "scale": 1})["data"]
        return decode_png(base64.b64decode(data))


class Firefox(_Browser):
    """Firefox ESR, headless, with one page, over WebDriver BiDi on its
    remote port (Debian's package alone; no driver program)."""

    name = "Firefox"

    def __init__(self, width=1000, height=1200):
        self.profile = tempfile.mkdtemp(prefix="varnholt-firefox-")
        flags = [FIREFOX, "--headless", "--remote-debugging-port=0", "--profile", self.profile, "--no-remote",
                 "about:blank"]
        # Nothing of it in the user's home: its caches, its crash reporter's
        # folders and logs go into the profile, and its WebGL draws with the
        # system's GL, whose cache of compiled code is turned off (it would
        # make a run depend on what ran before it).
        environment = dict(os.environ, MESA_SHADER_CACHE_DISABLE="true", MOZ_CRASHREPORTER_DISABLE="1",
                           **{"XDG_%s_HOME" % kind: os.path.join(self.profile, kind.lower())
                              for kind in ("CACHE", "CONFIG", "DATA", "STATE")})
        try:
            self._start(flags, stderr=subprocess.PIPE, text=True, env=environment)
            self._connect(width, height)
        except BaseException:
            self.close()
            raise

    def _connect(self, width, height):
        # Firefox says where it listens on its standard error; what it says
        # afterwards is drained so that it never blocks on a full pipe.
        address = None
        for line in self.process.stderr:
            match = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if match:
                address = match.group(1)
                break
        if not address:
            raise RuntimeError("Firefox ended at its start (status %s)" % self.process.wait())
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.socket = websocket.create_connection(address + "/session", timeout=PATIENCE, suppress_origin=True)
        self.send("session.new", capabilities={})
        self.context = self.send("browsingContext.getTree")["contexts"][0]["context"]
        self.send("browsingContext.setViewport", context=self.context,
                  viewport={"width": width, "height": height}, devicePixelRatio=1)

    @staticmethod
    def _error(message):
        if message.get("type") == "error":
            return "%s: %s" % (message.get("error"), message.get("message"))
        return None

    def _script(self, expression):
        result = self.send("script.evaluate", expression=expression, target={"context": self.context},
                           awaitPromise=True)
        if result.get("type") == "exception":
            raise RuntimeError("in the page: %s" % result["exceptionDetails"].get("text"))
        return result["result"]

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page, promises
        awaited (through JSON, as the DevTools protocol returns values)."""
        value = self._script("(async () => JSON.stringify(await (%s)))()" % expression)
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def add_preload(self, source):
        self.send("script.addPreloadScript", functionDeclaration="() => {%s}" % source)

    def navigate(self, url):
        self.send("browsingContext.navigate", context=self.context, url=url, wait="complete")
        self.wait_for("document.readyState === 'complete'", "the page's load")

    def _act(self, source):
        self.send("input.performActions", context=self.context, actions=[source])

    def type_key(self, c):
        self._act({"type": "key", "id": "keyboard",
                   "actions": [{"type": "keyDown", "value": c}, {"type": "keyUp", "value": c}]})

    def mouse(self, kind, x, y, button=None):
        """As Browser.mouse; WebDriver keeps the buttons held itself."""
        actions = [{"type": "pointerMove", "x": int(x), "y": int(y), "duration": 0}]
        if kind != "move":
            actions.append({"type": "pointerDown" if kind == "press" else "pointerUp",
                            "button": {1: 0, 2: 1, 3: 2}[button]})
        self._act({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions})

    def choose_file(self, selector, path):
        element = self._script("document.querySelector(%s)" % json.dumps(selector))
        self.send("input.setFiles", context=self.context, element={"sharedId": element["sharedId"]},
                  files=[path])

    def drop_file(self, x, y, path):
        """WebDriver has no drag of a file from outside the page: the events
        of one are made in the page, with the file's bytes, where the
        browser would send them (the element at (x, y))."""
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        self.evaluate("""(() => {
          const bytes = Uint8Array.from(atob(%s), c => c.charCodeAt(0));
          const transfer = new DataTransfer();
          transfer.items.add(new File([bytes], %s));
          const target = document.elementFromPoint(%d, %d);
          for (const kind of ['dragenter', 'dragover', 'drop'])
            target.dispatchEvent(new DragEvent(kind, {dataTransfer: transfer, bubbles: true, cancelable: true,
                                                      clientX: %d, clientY: %d}));
        })()""" % (json.dumps(data), json.dumps(os.path.basename(path)), x, y, x, y))

    def screenshot(self, x, y, width, height):
        """As Browser.screenshot. Firefox shows a canvas's new picture when it
        next paints the page, which the picture would otherwise precede:
        first two of its frames go by, the second painted after the first."""
        self.evaluate("new Promise(r => { const frame = window.testFrames ? testFrames.real : requestAnimationFrame;"
                      " frame(() => frame(() => r(true))); })")
        data = self.send("browsingContext.captureScreenshot", context=self.context,
                         clip={"type": "box", "x": x, "y": y, "width": width, "height": height})["data"]
        return decode_png(base64.b64decode(data))


# ---- pictures ----

class Picture:
    """width x height RGB pixels, rows from the top."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i:i + 3]


def decode_png(data):
    """An 8-bit RGB or RGBA PNG, not interlaced, as a Picture (alpha dropped)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "a PNG of another kind"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    rgb = bytearray()
    for line in rows:
        if channels == 3:
            rgb += line
        else:
            for i in range(0, stride, 4):
                rgb += line[i:i + 3]
    return Picture(width, height, bytes(rgb))


def encode_png(picture):
    """The Picture as an 8-bit RGB PNG."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    stride = 3 * picture.width
    raw = b"".join(b"\x00" + picture.rgb[y * stride:(y + 1) * stride] for y in range(picture.height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
