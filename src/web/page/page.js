// The page around the viewer: it starts the viewer (varnholt.js, the viewer
// compiled to WebAssembly) with the meshes beside the page, hands the
// canvas's keys and pointer to it, runs its loop on the page's animation
// frames, shows what it prints, and starts it again with a mesh of the
// user's, fitted to the scene by the fitting tool in a worker (fit-worker.js)
// or as it is. What the viewer prints and whether it has ended stay in
// window.varnholtPage, where the page's tests read them.
'use strict';

const page = {
  lines: [],            // {stream: 'out' or 'err', text, bytes}, in the order printed
  framesShown: 0,       // by the viewer running now
  firstFrameAt: null,   // performance.now() when its first frame was shown
  exitStatus: null,     // the status it ended with, once it has
  runs: 0,              // viewers started so far
  running: 0,           // the number of the one whose loop has begun
  fitted: null,         // the last fitted file's bytes
  progressShown: [],    // the shares of the last file read so far, as the progress bar showed them
};
window.varnholtPage = page;

const consoleView = document.getElementById('console');
const statusView = document.getElementById('status');
const progress = document.getElementById('progress');
const progressText = document.getElementById('progress-text');
const download = document.getElementById('download');
const fitSwitch = document.getElementById('fit');

let viewer = null;  // the running viewer's module
let camera = null;  // the page's camera.obj, kept for every start
let canvas = document.getElementById('canvas');
let pointer = {x: 0, y: 0, buttons: 0};  // the buttons held, as GLUT's button bits

// ---- what the viewer prints ----

// A line as a terminal shows it: its bytes as UTF-8, a byte that is not
// shown as the replacement character; the bytes themselves (one character
// each, 0 to 255) are kept beside it.
const utf8 = new TextDecoder('utf-8');

function printed(stream, text, bytes = text) {
  page.lines.push({stream, text, bytes});
  const line = document.createElement('span');
  if (stream === 'err') line.className = 'err';
  line.textContent = text + '\n';
  consoleView.appendChild(line);
  consoleView.scrollTop = consoleView.scrollHeight;
}

// The viewer's standard output or error, a byte at a time, made into lines.
function lineMaker(stream) {
  let pending = [];
  const writer = byte => {
    if (byte === null || byte === undefined) return;
    if (byte !== 10) {
      pending.push(byte & 255);
      return;
    }
    writer.flush(true);
  };
  // A line cut off by the program's end is shown as it stands.
  writer.flush = whole => {
    if (!whole && pending.length === 0) return;
    const bytes = Uint8Array.from(pending);
    pending = [];
    let kept = '';
    for (let at = 0; at < bytes.length; at += 4096) kept += String.fromCharCode(...bytes.subarray(at, at + 4096));
    printed(stream, utf8.decode(bytes), kept);
  };
  return writer;
}
let output = {out: lineMaker('out'), err: lineMaker('err')};

function showStatus(text, ended) {
  statusView.textContent = text;
  statusView.className = ended ? 'ended' : '';
}

function showProgress(text, share) {
  progressText.textContent = text;
  progress.hidden = share === null;
  if (share !== null) {
    progress.value = share;
    page.progressShown.push(share);
  }
}

// A call into the viewer; its end (exit with a status, or a crash) stops it
// for good, as the process's end does.
function call(f) {
  if (!viewer || page.exitStatus !== null) return;
  try {
    f(viewer);
  } catch (e) {
    ended(e);
  }
}

function ended(e) {
  output.out.flush(false);
  output.err.flush(false);
  if (e && e.name === 'ExitStatus') {
    page.exitStatus = e.status & 255;
  } else {
    page.exitStatus = 'crashed';
    printed('err', String(e));
  }
  showStatus('The viewer has ended (status ' + page.exitStatus + '). Open a mesh to start it again.', true);
  showProgress('', null);
}

// ---- the loop ----

// Each start has a loop of its own, which ends when the next start begins:
// one frame per animation frame, whatever ran before.
function frame(run) {
  if (run !== page.runs || !viewer || page.exitStatus !== null) return;
  call(v => {
    const shown = v._varnholt_frame();
    if (shown > 0 && page.framesShown === 0) {
      page.firstFrameAt = performance.now();
      showProgress('', null);
    }
    page.framesShown = shown;
  });
  if (page.exitStatus === null) requestAnimationFrame(() => frame(run));
}

// ---- starting the viewer ----

async function fetched(url) {
  try {
    const response = await fetch(url);
    return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
  } catch (e) {
    return null;
  }
}

// The viewer's own canvas, the last one's context gone with it.
function freshCanvas() {
  const old = canvas;
  canvas = old.cloneNode(false);
  old.replaceWith(canvas);
  listenTo(canvas);
  canvas.focus();
}

// The viewer's code, fetched and compiled once, from the page's start on:
// while the meshes are still on their way, and for every later start.
const viewerCode = (async () => {
  const response = fetch('varnholt.wasm');
  try {
    return await WebAssembly.compileStreaming(response);
  } catch (e) {
    // A server that does not say application/wasm: compiled from the bytes.
    return WebAssembly.compile(await (await response).arrayBuffer());
  }
})();

// Starts the viewer anew with camera.obj and cow.obj (either may be missing,
// which the viewer reports as it reports a missing file).
async function start(camera, cow) {
  viewer = null;
  page.framesShown = 0;
  page.firstFrameAt = null;
  page.exitStatus = null;
  ++page.runs;
  if (page.runs > 1) freshCanvas();
  showStatus('', false);
  output = {out: lineMaker('out'), err: lineMaker('err')};
  const run = page.runs;
  let module;
  try {
    module = await createViewer({
      canvas,
      onTitle: title => {
        document.getElementById('title').textContent = title;
        document.title = title;
      },
      instantiateWasm: (imports, ready) => {
        viewerCode.then(code => WebAssembly.instantiate(code, imports)).then(ready, e => {
          if (run === page.runs) ended(e);
        });
        return {};
      },
      // The files hold the page's own arrays (canOwn), not copies: the
      // viewer only reads them.
      preRun: [m => {
        m.FS.init(null, output.out, output.err);
        if (camera) m.FS.writeFile('/camera.obj', camera, {canOwn: true});
        if (cow) m.FS.writeFile('/cow.obj', cow, {canOwn: true});
      }],
    });
  } catch (e) {
    // Ended before its loop began (or the browser could not run it).
    if (run === page.runs) ended(e);
    return;
  }
  if (run !== page.runs) return;  // another start came meanwhile
  viewer = module;
  page.running = run;
  requestAnimationFrame(() => frame(run));
}

// The page's meshes, or those that the address names (?cow=FILE&camera=FILE,
// beside the page).
async function startWithThePagesMeshes() {
  const query = new URLSearchParams(location.search);
  showProgress('reading the meshes', null);
  let cow;
  [camera, cow] = await Promise.all([fetched(query.get('camera') || 'camera.obj'), fetched(query.get('cow') || 'cow.obj')]);
  showProgress('drawing the first frame', null);
  await start(camera, cow);
}

// ---- a mesh of the user's ----

function readWhole(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onprogress = e => showProgress('reading ' + file.name, e.lengthComputable ? e.loaded / e.total : null);
    reader.onload = () => resolve(new Uint8Array(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

// The fitting tool on the file, in a worker; the fitted bytes, or null after
// the tool's message.
function fitted(file) {
  return new Promise(resolve => {
    const worker = new Worker('fit-worker.js');
    worker.onmessage = e => {
      const m = e.data;
      if (m.progress !== undefined) {
        showProgress('reading and fitting ' + file.name, m.progress);
        return;
      }
      worker.terminate();
      for (const text of m.errors) printed('err', text);
      resolve(m.status === 0 ? m.bytes : null);
    };
    worker.onerror = e => {
      worker.terminate();
      printed('err', 'varnholt-fit: ' + e.message);
      resolve(null);
    };
    worker.postMessage({file});
  });
}

async function openMesh(file) {
  let cow;
  download.hidden = true;
  page.progressShown = [];
  if (fitSwitch.checked) {
    cow = await fitted(file);
    if (!cow) {
      showProgress('', null);
      showStatus(file.name + ' could not be fitted (the message above says why).', true);
      return;
    }
    page.fitted = cow;
    if (download.href) URL.revokeObjectURL(download.href);
    download.href = URL.createObjectURL(new Blob([cow], {type: 'text/plain'}));
    download.download = file.name.replace(/\.obj$/i, '') + '-fitted.obj';
    download.hidden = false;
  } else {
    cow = await readWhole(file);
  }
  showProgress('drawing the first frame of ' + file.name, null);
  await start(camera, cow);
}

document.getElementById('file').addEventListener('change', e => {
  if (e.target.files.length) openMesh(e.target.files[0]);
});
document.addEventListener('dragover', e => {
  e.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  if (e.dataTransfer.files.length) openMesh(e.dataTransfer.files[0]);
});

// ---- keys and the pointer, as GLUT hands them over ----

// GLUT's keyboard callback takes characters: printable ones as typed, and
// the control characters of some keys.
const controlKeys = {Enter: 13, Escape: 27, Backspace: 8, Tab: 9, Delete: 127};

function keyCode(e) {
  if (e.key.length === 1) {
    const code = e.key.charCodeAt(0);
    return e.ctrlKey && /[a-z]/i.test(e.key) ? code & 31 : code;
  }
  return controlKeys[e.key];
}

// Pointer positions in the canvas's pixels, from its top-left corner.
function at(e) {
  const box = canvas.getBoundingClientRect();
  return {x: Math.floor(e.clientX - box.left), y: Math.floor(e.clientY - box.top)};
}

// The pointer's buttons as DOM numbers them (0 left, 1 middle, 2 right),
// which are GLUT's too, and as the bits of its buttons field.
const buttonBits = [1, 4, 2];

function press(button, p, down) {
  pointer.buttons = down ? pointer.buttons | buttonBits[button] : pointer.buttons & ~buttonBits[button];
  call(v => v._varnholt_mouse(button, down ? 0 : 1, p.x, p.y));
}

function listenTo(target) {
  target.addEventListener('keydown', e => {
    const code = keyCode(e);
    if (code === undefined || code > 255) return;
    e.preventDefault();
    call(v => v._varnholt_key(code, pointer.x, pointer.y));
  });
  target.addEventListener('contextmenu', e => e.preventDefault());
  target.addEventListener('pointerdown', e => {
    e.preventDefault();
    target.focus();
    target.setPointerCapture(e.pointerId);
    if (e.button >= 0 && e.button <= 2) press(e.button, at(e), true);
  });
  target.addEventListener('pointerup', e => {
    if (e.button >= 0 && e.button <= 2) press(e.button, at(e), false);
  });
  target.addEventListener('pointermove', e => {
    // A button pressed or released while another is held comes as a move.
    if (e.button >= 0 && e.button <= 2) press(e.button, at(e), (e.buttons & buttonBits[e.button]) !== 0);
    const moves = e.getCoalescedEvents ? e.getCoalescedEvents() : [e];
    for (const m of moves.length ? moves : [e]) {
      const p = at(m);
      if (p.x === pointer.x && p.y === pointer.y) continue;
      pointer.x = p.x;
      pointer.y = p.y;
      if (pointer.buttons) call(v => v._varnholt_motion(p.x, p.y));
    }
  });
}

listenTo(canvas);
canvas.focus();
startWithThePagesMeshes();
