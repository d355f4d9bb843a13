// host.js: how the interpreter's module meets its host. A host hands over
// its streams before the module starts:
//   Module.hostWrite(fd, bytes)   writes the bytes of one write to standard
//                                 output (fd 1) or standard error (fd 2);
//   Module.hostRead(size)         optional: standard input read as a file or
//                                 a pipe, at most size bytes, none at the end;
//   Module.nextInput(size)        standard input read as a terminal: a
//                                 promise of the next bytes of the line being
//                                 typed, at most size of them, never beyond
//                                 its line feed, or null at the end.
// The page's worker is such a host. When Node runs the module as a program
// (node repl-q.js [FILE]), it is its own: the process's streams, and the
// host's files seen from the folder the program was started in.

if (typeof process == 'object' && typeof process.versions == 'object' && process.versions.node &&
    typeof importScripts != 'function' && !Module.hostWrite) {
  (function() {
    // The program runs on a thread with a large stack: the evaluator keeps
    // its pending work on the heap, but printing and reading a deeply
    // nested list still recurse on the native stack.
    const threads = require('worker_threads');
    if (threads.isMainThread) {
      const program = new threads.Worker(__filename,
                                         {argv: process.argv.slice(2), resourceLimits: {stackSizeMb: 1024}});
      program.on('error', error => {
        console.error(error);
        process.exit(1);
      });
      program.on('exit', status => process.exit(status));
      Module.instantiateWasm = () => ({});
      return;
    }
    const fs = require('fs');
    const read = size => {
      const bytes = Buffer.alloc(size);
      for (;;) {
        try {
          return bytes.subarray(0, fs.readSync(0, bytes, 0, size, null));
        } catch (e) {
          if (e.code === 'EOF')
            return bytes.subarray(0, 0);
          if (e.code !== 'EAGAIN')
            throw e;
        }
      }
    };
    Module.hostWrite = (fd, bytes) => {
      for (let written = 0; written < bytes.length;)
        written += fs.writeSync(fd, bytes, written);
    };
    if (!require('tty').isatty(0))
      Module.hostRead = read;
    let pending = Buffer.alloc(0);
    let ended = false;
    Module.nextInput = async size => {
      while (!ended && !pending.includes(10)) {
        const bytes = read(8192);
        ended = bytes.length === 0;
        pending = Buffer.concat([pending, bytes]);
      }
      if (pending.length === 0)
        return null;
      const lineEnd = pending.indexOf(10);
      const bytes = pending.subarray(0, Math.min(size, lineEnd < 0 ? pending.length : lineEnd + 1));
      pending = pending.subarray(bytes.length);
      return bytes;
    };
    Module.preRun = [].concat(Module.preRun || [], () => {
      FS.mkdir('/host');
      FS.mount(NODEFS, {root: '/'}, '/host');
      FS.chdir('/host' + process.cwd());
    });
  })();
}

// The standard streams become a device of the host's. Standard input stays
// the module's terminal unless the host reads it as a file.
Module.preRun = [].concat(Module.preRun || [], () => {
  if (!Module.hostWrite)
    return;
  FS.init();
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    read: (stream, buffer, offset, length) => {
      const bytes = Module.hostRead(length);
      buffer.set(bytes, offset);
      return bytes.length;
    },
    // A write that the host refuses fails with the host's reason.
    write: (stream, buffer, offset, length) => {
      try {
        Module.hostWrite(stream.fd, buffer.subarray(offset, offset + length));
      } catch (e) {
        throw new FS.ErrnoError(ERRNO_CODES[e.code] || ERRNO_CODES.EIO);
      }
      return length;
    },
  });
  FS.mkdev('/dev/host', device);
  const reopen = (fd, flags) => {
    FS.close(FS.getStream(fd));
    FS.open('/dev/host', flags);
  };
  if (Module.hostRead)
    reopen(0, 0);
  reopen(1, 1);
  reopen(2, 1);
});
