"""make test-web: the page (build-web/) in a headless browser, Chromium's
(through the DevTools protocol) or Firefox (through WebDriver BiDi), against
the Linux viewer of the build (BUILD) given the same input as real X input,
and, in Chromium, against the page's own reference pictures in
tests/reference/web/.

The page's animation frames are the test's: a script that the page gets
before its own keeps their callbacks until the test runs them, one frame at
a time, so that what a frame shows follows only from the input before it.

Usage: test_web.py BUILD WEB [TEST...]   (unittest's names of tests;
VARNHOLT_BROWSER=firefox runs them in Firefox;
VARNHOLT_REGENERATE_REFERENCES=1 redraws the page's references instead of
comparing them; look at each one before committing it)"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Firefox, Picture, Server, decode_png, encode_png  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = WEB = None
REGENERATE = bool(os.environ.get("VARNHOLT_REGENERATE_REFERENCES"))
# The browser of the run: chromium (the default), or firefox.
BROWSERS = {"chromium": Browser, "firefox": Firefox}
BROWSER = os.environ.get("VARNHOLT_BROWSER", "chromium")

WIDTH, HEIGHT = 800, 600

# Before the page's own scripts: animation frames wait for the test.
FRAMES_BY_THE_TEST = """
window.testFrames = {waiting: [], real: window.requestAnimationFrame.bind(window)};
window.requestAnimationFrame = f => { testFrames.waiting.push(f); return testFrames.waiting.length; };
testFrames.run = n => {
  for (let i = 0; i < n; ++i) {
    const due = testFrames.waiting;
    testFrames.waiting = [];
    for (const f of due) f(performance.now());
  }
};
"""

class Page:
    """The page open in the test's browser, its frames run by the test."""

    def __init__(self, browser, server):
        self.browser, self.server = browser, server
        browser.add_preload(FRAMES_BY_THE_TEST)

    def open(self, query=""):
        """Loads the page afresh and waits until its viewer waits for its
        first frame or has ended."""
        self.browser.navigate(self.server.url("index.html" + query))
        self.wait_until_started()
        self.origin = [int(v) for v in self.browser.canvas_origin()]

    def wait_until_started(self, runs=1):
        self.browser.wait_for("window.varnholtPage && varnholtPage.runs >= %d && (varnholtPage.running >= %d"
                              " || varnholtPage.exitStatus !== null)" % (runs, runs), "the viewer's start")

    def state(self):
        return self.browser.evaluate("window.varnholtPage")

    def frames(self, n=1):
        self.browser.evaluate("testFrames.run(%d)" % n)

    def key(self, c):
        self.browser.type_key(c)

    def mouse(self, kind, x, y, button=None):
        """kind: move, press or release, at (x, y) on the canvas."""
        self.browser.mouse(kind, self.origin[0] + x, self.origin[1] + y, button)

    def click(self, button, x, y):
        self.mouse("move", x, y)
        self.mouse("press", x, y, button)
        self.mouse("release", x, y, button)

    def step(self, line):
        """One step of the scenario player's kind."""
        words = line.split()
        what, args = words[0], [int(w) for w in words[1:] if w.lstrip("-").isdigit()]
        if what == "key":
            self.key(" " if words[1] == "space" else words[1])
        elif what == "click":
            self.click(args[0], args[1], args[2])
        elif what == "press":
            self.mouse("move", args[1], args[2])
            self.mouse("press", args[1], args[2], args[0])
        elif what == "move":
            self.mouse("move", args[0], args[1])
        elif what == "release":
            self.mouse("release", args[1], args[2], args[0])
        else:
            raise ValueError("not a step: " + line)

    def lines_before_mark(self):
        """What the viewer printed before it answers a right click made now
        at the canvas's bottom-left pixel, as the Linux player's mark."""
        self.click(3, 0, HEIGHT - 1)
        mark = "Right mouse click at (0, 0)"
        self.browser.wait_for("(() => { const l = varnholtPage.lines.filter(l => l.stream === 'out');"
                              " return l.length >= 2 && l[l.length - 1].text === %s && l[l.length - 2].text === %s;"
                              " })()" % (json.dumps(mark), json.dumps(mark)), "the mark's lines")
        out = [l["bytes"] for l in self.state()["lines"] if l["stream"] == "out"]
        return out[:-2]

    def picture(self):
        x, y = self.origin
        return self.browser.screenshot(x, y, WIDTH, HEIGHT)


def read_picture(path):
    with open(path, "rb") as f:
        return decode_png(f.read())


def channel_steps(a, b):
    """The largest difference of a channel, pixel by pixel."""
    return [max(abs(a.rgb[i] - b.rgb[i]), abs(a.rgb[i + 1] - b.rgb[i + 1]), abs(a.rgb[i + 2] - b.rgb[i + 2]))
            for i in range(0, len(a.rgb), 3)]


def neighbours_differ(picture, x, y, by):
    """Whether a pixel next to (x, y) differs from it by more than by in a
    channel: (x, y) lies where one surface meets another."""
    here = picture.at(x, y)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            nx, ny = x + dx, y + dy
            if 0 <= nx < picture.width and 0 <= ny < picture.height:
                there = picture.at(nx, ny)
                if max(abs(here[k] - there[k]) for k in range(3)) > by:
                    return True
    return False


def player(*args, **kwargs):
    env = dict(os.environ, VARNHOLT_BINARY=os.path.join(BUILD, "varnholt"))
    result = subprocess.run([os.path.join(BUILD, "tests", "scenario_player")] + list(args), env=env,
                            capture_output=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("scenario_player %s: status %d: %s" % (" ".join(args), result.returncode,
                                                                    result.stderr.decode(errors="replace")))
    return result


def linux_run(folder, steps):
    """The Linux viewer's output for the steps, in folder."""
    result = player("play", folder, input="".join(s + "\n" for s in steps).encode())
    return json.loads(result.stdout.decode("ascii"))


def setUpModule():
    # Each made thing is undone when the run ends, also when a later one
    # could not be made.
    global browser, server, page, folders
    folders = tempfile.mkdtemp(prefix="varnholt-web-test-")
    unittest.addModuleCleanup(shutil.rmtree, folders, ignore_errors=True)
    os.mkdir(os.path.join(folders, "scenario"))
    server = Server(WEB, {"corpus": os.path.join(SOURCE, "tests", "corpus"),
                          "scenario": os.path.join(folders, "scenario")})
    unittest.addModuleCleanup(server.close)
    browser = BROWSERS[BROWSER]()
    unittest.addModuleCleanup(browser.close)
    page = Page(browser, server)


class Pictures(unittest.TestCase):
    """The first frame and the views of the five cameras, and a frame after
    turning, a drag and turning again, against the page's references, and
    against the Linux build's within a step except where surfaces meet."""

    # The input before the frame compared, as in the Linux reference test.
    CASES = [
        ("view-from-camera-0.png", []),
        ("view-from-camera-1.png", ["key 1"]),
        ("view-from-camera-2.png", ["key 2"]),
        ("view-from-camera-3.png", ["key 3"]),
        ("view-from-camera-4.png", ["key 4"]),
        # 'r' and 30 frames, each followed by one idle step, then the drag
        # along z, 'r' (the second axis of the unseeded generator) and the
        # next camera, and the frame that shows them.
        ("cow-turned-30-steps-dragged-along-z-turning-from-camera-1.png",
         ["key r", "frames 30", "key z", "press 1 400 300", "move 420 310", "move 450 290", "release 1 450 290",
          "key r", "key c"]),
    ]

    # Where surfaces meet, the two rasterisers cover a pixel each in their
    # own way: there a pixel may differ by more than rounding. Elsewhere a
    # channel rounds its way in each (0.1 x 255 = 25.5 of the ground's blue
    # is 26 on Linux, 25 here): at most a step. A pixel whose neighbour
    # differs from it by more than this many steps lies where surfaces meet
    # (the cow's shading changes by at most 9 steps from pixel to pixel).
    EDGE = 12

    def draw(self, inputs):
        page.open()
        page.frames(1)
        for step in inputs:
            if step.startswith("frames "):
                page.frames(int(step.split()[1]))
            else:
                page.step(step)
        page.frames(1)
        return page.picture()

    def test_each_view(self):
        summary = []
        for name, inputs in self.CASES:
            with self.subTest(name):
                drawn = self.draw(inputs)
                again = self.draw(inputs)
                self.assertEqual(drawn.rgb, again.rgb, "two runs of the page drew two pictures")
                # The page's references are Chromium's (its renderer is
                # the same everywhere); Firefox draws with the system's GL.
                if browser.name == "Chromium":
                    ours = os.path.join(SOURCE, "tests", "reference", "web", name)
                    if REGENERATE:
                        with open(ours, "wb") as f:
                            f.write(encode_png(drawn))
                        continue
                    steps = channel_steps(read_picture(ours), drawn)
                    self.assertEqual(max(steps), 0, "the page's frame is not its reference " + ours)
                linux = read_picture(os.path.join(SOURCE, "tests", "reference", name))
                steps = channel_steps(linux, drawn)
                one = sum(1 for s in steps if s == 1)
                more = [(i % WIDTH, i // WIDTH) for i, s in enumerate(steps) if s > 1]
                inside = [p for p in more if not neighbours_differ(linux, p[0], p[1], self.EDGE)]
                summary.append("%s: %d pixels a step from the Linux picture, %d more (all where surfaces meet)"
                               % (name, one, len(more)))
                self.assertEqual(inside, [], "pixels more than a step from the Linux picture, away from edges")
        if REGENERATE:
            self.skipTest("references redrawn in tests/reference/web/; look at each before committing")
        print("\n" + "\n".join(summary), file=sys.stderr)


class Input(unittest.TestCase):
    """The end-to-end run of input: the page prints what the Linux viewer
    prints, line for line."""

    def test_the_same_lines_as_the_linux_viewer(self):
        folder = os.path.join(folders, "scenario")
        steps = player("scenario", folder).stdout.decode().splitlines()
        expected = linux_run(folder, steps)
        self.assertIsNone(expected["status"], "the Linux viewer ended: " + expected["stderr"])
        page.open("?cow=scenario/cow.obj&camera=scenario/camera.obj")
        page.frames(1)
        for step in steps:
            page.step(step)
            page.frames(1)
        lines = page.lines_before_mark()
        self.assertEqual(lines, expected["stdout"])
        # And the picks are those the run meant: each left press reports
        # one pick, the one its step names where it names one.
        presses = [s.split() for s in steps if s.startswith(("click 1 ", "press 1 "))]
        picks = [l[len("pixel = "):] for l in lines if l.startswith("pixel = ")]
        self.assertEqual(len(picks), len(presses))
        for press, pick in zip(presses, picks):
            if len(press) == 5:
                self.assertEqual(pick, press[4], " ".join(press))
        self.assertIsNone(page.state()["exitStatus"])


def web_output(state):
    """The page's output as the Linux player reports it."""
    return {"stdout": [l["bytes"] for l in state["lines"] if l["stream"] == "out"],
            "stderr": "".join(l["bytes"] + "\n" for l in state["lines"] if l["stream"] == "err"),
            "status": state["exitStatus"]}


class Ends(unittest.TestCase):
    """A mesh that the viewer cannot read ends it with its message and
    status, shown on the page, which then stops drawing."""

    def assert_stopped(self):
        lines = page.state()["lines"]
        self.assertEqual(self.waiting(), 0, "the page still runs the viewer's frames")
        page.frames(3)
        page.click(1, 400, 300)
        self.assertEqual(page.state()["lines"], lines, "the ended viewer printed more")

    def waiting(self):
        return browser.evaluate("testFrames.waiting.length")

    def test_a_missing_cow(self):
        page.open("?cow=absent.obj")
        # The first frame reads the meshes.
        page.frames(1)
        state = page.state()
        self.assertEqual(web_output(state), {"stdout": ["Pixel depth = 8 : 8 : 8"],
                                             "stderr": "Cannot open file: cow.obj exiting.\n", "status": 255})
        self.assertIn("status 255", browser.evaluate("document.getElementById('status').textContent"))
        self.assertIn("Cannot open file: cow.obj exiting.",
                      browser.evaluate("document.getElementById('console').textContent"))
        self.assertEqual(browser.evaluate("document.querySelector('#console .err').textContent"),
                         "Cannot open file: cow.obj exiting.\n")
        self.assert_stopped()


class Corpus(unittest.TestCase):
    """Each nasty file of the corpus as the cow: the page prints what the
    Linux viewer prints, ends as it ends, and otherwise goes on drawing and
    picking."""

    def test_every_file_as_the_linux_viewer(self):
        corpus = os.path.join(SOURCE, "tests", "corpus")
        names = sorted(n for n in os.listdir(corpus) if n.endswith(".obj"))
        folder = os.path.join(folders, "corpus-run")
        os.mkdir(folder)
        shutil.copy(os.path.join(SOURCE, "data", "camera.obj"), folder)
        steps = ["click 1 400 300", "key 4", "click 1 400 300"]
        for name in names:
            with self.subTest(name):
                shutil.copy(os.path.join(corpus, name), os.path.join(folder, "cow.obj"))
                expected = linux_run(folder, steps)
                page.open("?cow=corpus/" + name)
                page.frames(1)
                if expected["status"] is not None:
                    self.assertEqual(web_output(page.state()), expected)
                    Ends.assert_stopped(self)
                    continue
                for step in steps:
                    page.step(step)
                    page.frames(1)
                out = page.lines_before_mark()
                self.assertEqual(dict(web_output(page.state()), stdout=out), expected)


class YourOwnMesh(unittest.TestCase):
    """A file opened on the page (chosen or dropped) becomes the cow: fitted
    to the scene as varnholt-fit fits it, or as it is."""

    def fit_natively(self, path):
        fitted = os.path.join(folders, "fitted.obj")
        subprocess.run([os.path.join(BUILD, "varnholt-fit"), path, fitted], check=True, capture_output=True)
        with open(fitted, "rb") as f:
            return f.read()

    def fitted_on_the_page(self):
        return browser.evaluate("(() => { let s = ''; const b = varnholtPage.fitted;"
                                " for (let i = 0; i < b.length; i += 4096) s += String.fromCharCode(...b.subarray(i, i + 4096));"
                                " return s; })()").encode("latin-1")

    def choose(self, path, fit):
        browser.evaluate("document.getElementById('fit').checked = %s" % ("true" if fit else "false"))
        browser.choose_file("#file", path)

    def drop(self, path):
        browser.drop_file(page.origin[0] + 400, page.origin[1] + 300, path)

    def cow_centre(self, picture):
        """The middle of the lit purple of the cow (blue and red well above
        green), as the end-to-end tests find it."""
        xs, ys = [], []
        for y in range(picture.height):
            for x in range(picture.width):
                r, g, b = picture.at(x, y)
                if r > 40 and b > 40 and 2 * g < r and 2 * g < b:
                    xs.append(x)
                    ys.append(y)
        self.assertGreater(len(xs), 50, "no cow to be seen")
        return sorted(xs)[len(xs) // 2], sorted(ys)[len(ys) // 2]

    def far_off_box(self):
        """A box far from the scene and far smaller than the cow, which only
        fitting brings into view."""
        path = os.path.join(folders, "far off box.obj")
        corners = [(x, y, z) for x in (1e4, 1e4 + 0.001) for y in (-5e3, -5e3 + 0.0005) for z in (7e3, 7e3 + 0.002)]
        faces = [(1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)]
        with open(path, "w") as f:
            f.writelines("v %.4f %.4f %.4f\n" % c for c in corners)
            f.writelines("f %d %d %d %d\n" % q for q in faces)
        return path

    def assert_cow_picked(self):
        page.frames(1)
        x, y = self.cow_centre(page.picture())
        before = len(page.state()["lines"])
        page.click(1, x, y)
        self.assertEqual([l["text"] for l in page.state()["lines"][before:]],
                         ["Left mouse click at (%d, %d)" % (x, HEIGHT - 1 - y), "pixel = 32"])

    def test_a_dropped_mesh_is_fitted_and_picked(self):
        path = self.far_off_box()
        page.open()
        self.drop(path)
        page.wait_until_started(runs=2)
        self.assertEqual(self.fitted_on_the_page(), self.fit_natively(path))
        self.assertTrue(page.state()["progressShown"], "no progress shown while the file was fitted")
        self.assert_cow_picked()
        self.assertEqual(browser.evaluate("fetch(document.getElementById('download').href)"
                                          ".then(r => r.text())").encode("latin-1"), self.fitted_on_the_page())

    def hard_numbers(self):
        """Positions whose fitted numbers need every length of digits and
        both layouts: values of every size about the fitted cube, powers of
        two, ends that come out as 3.45 and numbers that come out tiny next
        to them."""
        rng = random.Random(26)
        path = os.path.join(folders, "hard numbers.obj")
        with open(path, "w") as f:
            f.write("v -1 -1 -1\nv 1 1 1\nv 0.5 0.25 -0.125\nv 1e-17 -3e-300 5e-324\n")
            for _ in range(3000):
                f.write("v %r %r %r\n" % tuple(rng.uniform(-1, 1) * 10.0 ** rng.randint(-20, 0) for _ in range(3)))
            f.write("f 1 2 3\n")
        return path

    def test_hard_numbers_are_written_as_the_tool_writes_them(self):
        path = self.hard_numbers()
        page.open()
        self.choose(path, fit=True)
        page.wait_until_started(runs=2)
        self.assertEqual(self.fitted_on_the_page(), self.fit_natively(path))

    def test_a_chosen_mesh_as_it_is(self):
        # The end-to-end tests' box cow, where the scenario clicks it.
        steps = player("scenario", os.path.join(folders, "scenario")).stdout.decode().splitlines()
        cow = next(s for s in steps if s.startswith("click 1 ") and s.endswith(" 32"))
        page.open()
        self.choose(os.path.join(folders, "scenario", "cow.obj"), fit=False)
        page.wait_until_started(runs=2)
        page.frames(1)
        before = len(page.state()["lines"])
        page.step(cow)
        self.assertEqual(page.state()["lines"][before + 1]["text"], "pixel = 32")
        self.assertIsNone(page.state()["fitted"])


def main():
    global BUILD, WEB
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD, WEB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])


if __name__ == "__main__":
    main()
