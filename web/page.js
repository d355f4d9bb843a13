// page.js: the page around a session of the interpreter. The session runs
// in a worker (worker.js); the page shows what it writes, hands it the lines
// typed, and starts a new session for each dialect chosen and after Stop.
(function() {
  'use strict';

  const output = document.getElementById('output');
  const input = document.getElementById('input');
  const dialect = document.getElementById('dialect');
  const stop = document.getElementById('stop');
  const stats = document.getElementById('stats');
  const examples = document.getElementById('examples');
  const editor = document.getElementById('editor');
  const load = document.getElementById('load');
  const status = document.getElementById('status');

  // The transcript keeps the last part of what the sessions wrote, so that
  // a program that writes without end cannot fill the page's memory. What
  // arrives is shown once per frame of the page, however many writes it was.
  const transcriptLimit = 1 << 20;
  let transcriptLength = 0;
  let arrived = [];
  const showArrived = () => {
    for (const {text, fd} of arrived) {
      const piece = document.createElement('span');
      if (fd === 2)
        piece.className = 'stderr';
      piece.textContent = text;
      output.appendChild(piece);
      transcriptLength += text.length;
    }
    arrived = [];
    while (transcriptLength > transcriptLimit && output.firstChild) {
      transcriptLength -= output.firstChild.textContent.length;
      output.removeChild(output.firstChild);
    }
    output.scrollTop = output.scrollHeight;
  };
  const show = (text, fd) => {
    if (!text)
      return;
    const last = arrived[arrived.length - 1];
    if (last && last.fd === fd)
      last.text += text;
    else
      arrived.push({text, fd});
    if (arrived.length === 1 && last === undefined)
      requestAnimationFrame(showArrived);
  };

  // The files that every session can load: the examples, by their names.
  const files = {};

  let worker = null;
  let decoders = null;
  const setBusy = busy => {
    stop.disabled = !busy;
  };

  const startSession = note => {
    if (worker)
      worker.terminate();
    status.textContent = note || '';
    stats.checked = false;
    decoders = {1: new TextDecoder(), 2: new TextDecoder()};
    worker = new Worker('worker.js');
    worker.onmessage = event => received(event.data);
    worker.onerror = event => startSession('The session failed (' + event.message + '); a new session started.');
    worker.postMessage({type: 'start', dialect: dialect.value, files});
    setBusy(true);
  };

  const received = message => {
    if (message.type === 'output') {
      show(decoders[message.fd].decode(message.bytes, {stream: true}), message.fd);
    } else if (message.type === 'waiting') {
      setBusy(false);
    } else if (message.type === 'exit') {
      startSession('The session ended (exit status ' + message.status + '); a new session started.');
    } else if (message.type === 'failed') {
      startSession('The session failed (' + message.message + '); a new session started.');
    }
  };

  const send = line => {
    worker.postMessage({type: 'input', line, scratch: editor.value});
    setBusy(true);
  };

  // The input line, with the lines sent in this page kept for Up and Down.
  const history = [];
  let recalled = 0;
  input.addEventListener('keydown', event => {
    if (event.key === 'Enter') {
      const line = input.value;
      if (line.trim() && history[history.length - 1] !== line)
        history.push(line);
      recalled = history.length;
      input.value = '';
      send(line);
    } else if (event.key === 'ArrowUp' && recalled > 0) {
      input.value = history[--recalled];
      event.preventDefault();
    } else if (event.key === 'ArrowDown' && recalled < history.length) {
      input.value = ++recalled < history.length ? history[recalled] : '';
      event.preventDefault();
    }
  });

  stop.addEventListener('click', () => {
    startSession('Stopped: the evaluation was ended and a new session started; ' +
                 'what the old one defined is gone.');
    input.focus();
  });
  dialect.addEventListener('change', () => {
    output.textContent = '';
    arrived = [];
    transcriptLength = 0;
    startSession('A new session of dialect ' + dialect.value + '.');
    input.focus();
  });
  stats.addEventListener('change', () => send(stats.checked ? '(stats #t)' : '(stats #f)'));
  load.addEventListener('click', () => send('(load "scratch.lisp")'));
  examples.addEventListener('change', () => {
    if (examples.value)
      send('(load "' + examples.value + '")');
    examples.value = '';
    input.focus();
  });

  // The examples of the build, when it has some, fill the menu: those of
  // both dialects and those of the dialect chosen (NAME.q.lisp, NAME.p.lisp),
  // in the order of their names.
  let exampleNames = [];
  const fitsDialect = name => !/\.[qp]\.lisp$/.test(name) || name.endsWith('.' + dialect.value + '.lisp');
  const fillExamples = () => {
    while (examples.options.length > 1)
      examples.remove(1);
    for (const name of exampleNames.filter(fitsDialect)) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name.replace(/^examples\//, '').replace(/(\.[qp])?\.lisp$/, '');
      examples.appendChild(option);
    }
    examples.disabled = examples.options.length === 1;
  };
  dialect.addEventListener('change', fillExamples);
  fetch('examples.json')
      .then(response => response.ok ? response.json() : [])
      .then(names => Promise.all(names.map(name =>
          fetch(name).then(response => response.text()).then(text => {
            files[name] = text;
          }))).then(() => {
            exampleNames = names.slice().sort();
          }))
      .catch(() => {})
      .then(() => {
        fillExamples();
        startSession();
        input.focus();
      });
})();
