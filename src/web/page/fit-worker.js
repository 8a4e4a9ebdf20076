// The fitting tool (varnholt-fit.js, varnholt-fit compiled to WebAssembly)
// on a file that the page hands over: read where it lies, without a copy
// (Emscripten's WORKERFS), the copy written into the worker's memory and
// handed back with the tool's exit status and what it printed on standard
// error. The share of the file read so far, over the tool's two passes,
// goes to the page as the tool reads.
'use strict';
importScripts('varnholt-fit.js');

onmessage = async e => {
  const file = e.data.file;
  const errors = [];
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
  const bytes = FS.readFile('/work/cow.obj');
  postMessage({status, errors, bytes}, [bytes.buffer]);
};
