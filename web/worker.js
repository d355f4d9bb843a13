// worker.js: one session of the interpreter, in a worker of its own, so
// that the page stays free while a form is evaluated and Stop can end it.
//
// From the page: {type: 'start', dialect, files}, once, with the files the
// session can load (name to text); then {type: 'input', line, scratch} for
// each line typed, with the text of the editor, which the session finds as
// the file scratch.lisp. To the page: {type: 'output', fd, bytes} for each write
// of the program to standard output (fd 1) or error (fd 2); {type: 'waiting'} when it waits for
// a line; {type: 'exit', status} when it has ended; {type: 'failed', message}
// when it cannot go on.
(function() {
  'use strict';

  // Each write of the program is posted as it is made: the program writes
  // when it means what it wrote to be seen.
  const write = (fd, bytes) => postMessage({type: 'output', fd, bytes: bytes.slice()});

  // The lines typed, each handed over up to its line feed, in pieces as
  // large as the program asks for.
  const lines = [];
  let offset = 0;
  let wakeUp = null;
  const encoder = new TextEncoder();
  const nextInput = size => {
    if (!lines.length)
      postMessage({type: 'waiting'});
    return new Promise(resolve => {
      const handOver = () => {
        const line = lines[0];
        if (offset === 0)
          Module.FS.writeFile('scratch.lisp', line.scratch);
        const bytes = line.bytes.subarray(offset, offset + size);
        offset += bytes.length;
        if (offset === line.bytes.length) {
          lines.shift();
          offset = 0;
        }
        resolve(bytes);
      };
      if (lines.length)
        handOver();
      else
        wakeUp = handOver;
    });
  };

  const fail = message => {
    postMessage({type: 'failed', message: String(message)});
    close();
  };

  const start = message => {
    self.Module = {
      hostWrite: write,
      nextInput,
      preRun: [() => {
        for (const name of Object.keys(message.files)) {
          const folder = name.split('/').slice(0, -1).join('/');
          if (folder)
            Module.FS.mkdirTree(folder);
          Module.FS.writeFile(name, message.files[name]);
        }
      }],
      onExit: status => postMessage({type: 'exit', status}),
      onAbort: fail,
    };
    importScripts('repl-' + message.dialect + '.js');
  };

  self.onmessage = event => {
    const message = event.data;
    if (message.type === 'start') {
      start(message);
    } else if (message.type === 'input') {
      lines.push({bytes: encoder.encode(message.line + '\n'), scratch: message.scratch});
      if (wakeUp) {
        const handOver = wakeUp;
        wakeUp = null;
        handOver();
      }
    }
  };
  self.onerror = event => fail(event.message);
  self.onunhandledrejection = event => fail(event.reason);
})();
