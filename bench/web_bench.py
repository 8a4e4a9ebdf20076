"""make bench's browser rows: the page (WEB, as make web builds it) in
headless Chromium against the Linux viewer of BUILD, on our scene and on a
mesh given as the cow (the 1M-triangle torus), taking turns round by round,
a fresh process for each run (a fresh browser for each of the page's runs).

First frame: the Linux viewer's from starting its process to the swap of
its first frame (bench/frame_time.sh --once); the page's from the start of
its navigation to the end of the animation frame that showed its first
frame (its files served from 127.0.0.1, the browser already running).
Frame time: the cow set turning with 'r', the median gap between the next
frames shown, timed by each at the end of its frame.

Usage: web_bench.py BUILD WEB MESH [ROUNDS]   (on an X display)"""

import os
import random
import statistics
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "web"))
from browser import Browser, Server  # noqa: E402

FRAMES = 12

# The gaps between the next FRAMES + 1 frames that the page shows, each
# timed at the end of the animation frame in which the viewer drew it (this
# callback is asked for after the page's own, so it runs after it).
FRAME_GAPS = """new Promise(done => {
  const times = [];
  let shown = varnholtPage.framesShown;
  const tick = () => {
    if (varnholtPage.framesShown !== shown) {
      shown = varnholtPage.framesShown;
      times.push(performance.now());
    }
    if (times.length > %d) done(times.slice(1).map((t, i) => t - times[i]));
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})""" % FRAMES


def linux_run(build, mesh):
    """(first frame s, frame ms) of one run of the Linux viewer."""
    out = subprocess.run([os.path.join(SOURCE, "bench", "frame_time.sh"), "--build", build, "--mesh", mesh,
                          "--frames", str(FRAMES), "--once"], check=True, capture_output=True, text=True).stdout
    first_swap, first_frame, frame_ms, _ = out.split()
    return float(first_frame), float(frame_ms)


def page_run(server, query):
    """(first frame s, frame ms) of one run of the page in a fresh browser."""
    with Browser() as browser:
        browser.navigate(server.url("index.html" + query))
        browser.wait_for("varnholtPage.firstFrameAt !== null || varnholtPage.exitStatus !== null",
                         "the page's first frame", patience=300)
        state = browser.evaluate("window.varnholtPage")
        if state["exitStatus"] is not None:
            raise RuntimeError("the viewer ended: %s" % state["lines"])
        first = state["firstFrameAt"] / 1000
        browser.type_key("r")
        gaps = browser.evaluate(FRAME_GAPS)
        return first, statistics.median(gaps)


def spread(values):
    return "%.3f / **%.3f** / %.3f" % (min(values), statistics.median(values), max(values))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    build, web, mesh = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 9
    server = Server(web, {"bench": os.path.dirname(mesh)})
    cases = [("our scene (cow.obj, camera.obj)", os.path.join(SOURCE, "data", "cow.obj"), ""),
             ("%s as cow.obj" % os.path.basename(mesh), mesh, "?cow=bench/" + os.path.basename(mesh))]
    print("| mesh | measure | page | Linux | page / Linux (min / median / max) |")
    print("|---|---|---|---|---|")
    try:
        for name, linux_mesh, query in cases:
            runs = {"page": [], "linux": []}
            for _ in range(rounds):
                # Which goes first changes at random, round by round.
                order = [("page", lambda: page_run(server, query)), ("linux", lambda: linux_run(build, linux_mesh))]
                random.shuffle(order)
                for who, run in order:
                    runs[who].append(run())
            for i, measure in ((0, "first frame, s"), (1, "frame time while turning, ms")):
                page = [r[i] for r in runs["page"]]
                linux = [r[i] for r in runs["linux"]]
                print("| %s | %s | %.3f | %.3f | %s |" % (name, measure, statistics.median(page),
                                                          statistics.median(linux),
                                                          spread([p / l for p, l in zip(page, linux)])))
    finally:
        server.close()
    print()
    print("%d rounds, a fresh process for each run; frame times: the median of %d frames in each run."
          % (rounds, FRAMES))


if __name__ == "__main__":
    main()
