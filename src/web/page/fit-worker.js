// The fitting tool (varnholt-fit.js, varnholt-fit compiled to WebAssembly)
// on a file that the page hands over: read where it lies, without a copy
// (Emscripten's WORKERFS), the copy written into the worker's memory and
// handed back with the tool's exit status and what it printed on standard
// error. The share of the file read so far, over the tool's two passes,
// goes to the page as the tool reads.
'use strict';
importScripts('varnholt-fit.js');

onmessage = async e => {
  const errors = [];
  try {
    await fit(e.data.file, errors);
  } catch (error) {
    errors.push('varnholt-fit: ' + error);
    postMessage({status: null, errors});
  }
};

async function fit(file, errors) {
  const tool = await createFitter({noInitialRun: true, print: () => {}, printErr: text => errors.push(text)});
  const FS = tool.FS;
  FS.mkdir('/input');
  FS.mount(FS.filesystems.WORKERFS, {files: [file]}, '/input');
  FS.mkdir('/work');
  const read = FS.read;
  let done = 0, told = 0;
  FS.read = function (stream, buffer, offset, length, position, canOwn) {
    const n = read.apply(this, arguments);
    if (stream.path && stream.path.startsWith('/input/')) {
      done += n;
      const share = Math.min(1, done / (2 * Math.max(file.size, 1)));
      if (share - told >= 0.01) postMessage({progress: told = share});
    }
    return n;
  };
  const status = tool.callMain(['/input/' + file.name, '/work/cow.obj']);
  if (status !== 0) {
    postMessage({status, errors});
    return;
  }
  // Emscripten's C library starts with a umask of 0777, which gives the
  // tool's new file no permissions at all: it is read here as the user's
  // own file.
  FS.chmod('/work/cow.obj', 0o644);
  const bytes = FS.readFile('/work/cow.obj');
  postMessage({status, errors, bytes}, [bytes.buffer]);
}
