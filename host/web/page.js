// The page around the web host: start screen, picture, sound, keys, full screen, the console
// lines, and the capture mode (index.html?program=intro&hashes=1&to=N&esc-down=N&esc-up=N),
// which writes quob-capture's --hashes lines and a music line as the page's text, and the time
// it took in the body's data-capture-ms. ?autostart=PROGRAM starts a live run without the start
// screen (sound then only where the browser allows it without a click); the body's
// data-busy-percent is the share of the main thread the run has taken so far, and ?log=1 writes
// it to the browser's log every ten seconds and at the end.
'use strict';

(function () {
  const DATA_DIR = '/quob';
  const DATA_FILES = ['quob.1', 'quob.2'];
  const RATE_HZ = 44100;
  // How far ahead of the clock the music is queued: one batch of retraces and an animation
  // frame's delay fit in it.
  const AUDIO_LEAD_SECONDS = 0.08;

  const params = new URLSearchParams(location.search);
  const capturing = params.get('hashes') === '1';
  const logging = params.get('log') === '1';

  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const startBox = document.getElementById('start');
  const endBox = document.getElementById('end');
  const statusLine = document.getElementById('status');
  const consoleBox = document.getElementById('console');
  const captureBox = document.getElementById('capture');
  const fullscreenButton = document.getElementById('fullscreen');
  const startButtons = {
    intro: document.getElementById('start-intro'),
    infoview: document.getElementById('start-infoview'),
  };

  // --- Console: the programs' standard output and every error, kept in the page ---------------

  // Code page 437 above 0x7F, as the programs write it.
  const CP437_HIGH =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  function consoleText(text) {
    consoleBox.textContent += text;
  }

  function consoleBytes(bytes) {
    let text = '';
    for (const b of bytes) {
      if (b === 13) continue;
      if (b === 10 || b === 9 || (b >= 32 && b < 127)) text += String.fromCharCode(b);
      else if (b >= 128) text += CP437_HIGH[b - 128];
    }
    consoleText(text);
  }

  function reportError(what) {
    console.error('quob: error: ' + what);
    consoleText((consoleBox.textContent && !consoleBox.textContent.endsWith('\n') ? '\n' : '') +
                'error: ' + what + '\n');
  }

  window.addEventListener('error', (e) => reportError(e.message || String(e.error)));
  window.addEventListener('unhandledrejection', (e) => reportError(String(e.reason)));

  // --- The clock: milliseconds that stand still while the page is hidden ----------------------

  let pausedTotal = 0;
  let pausedAt = document.hidden ? performance.now() : null;
  let hiddenWake = null;

  function now() {
    return (pausedAt !== null ? pausedAt : performance.now()) - pausedTotal;
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (pausedAt === null) pausedAt = performance.now();
      if (audio && audio.state === 'running') audio.suspend();
    } else {
      // The run goes on once the sound has: the clock starts again with it.
      const resumed = audio && running
        ? Promise.race([audio.resume(), new Promise((r) => setTimeout(r, 500))])
        : Promise.resolve();
      resumed.then(() => {
        if (pausedAt !== null) pausedTotal += performance.now() - pausedAt;
        pausedAt = null;
        if (hiddenWake) {
          const wake = hiddenWake;
          hiddenWake = null;
          requestAnimationFrame(() => wake());
        }
      });
    }
  });

  // The main thread's time in the run: from each resumption to the next wait.
  let busy = 0;
  let busySince = 0;
  let resumedAt = 0;

  function resumed() {
    resumedAt = performance.now();
  }

  let nextLog = 0;

  function suspending() {
    const t = performance.now();
    busy += t - resumedAt;
    if (t > busySince) document.body.dataset.busyPercent = ((100 * busy) / (t - busySince)).toFixed(2);
    // ?log=1: the share every ten seconds in the browser's log, for the benchmark.
    if (logging && t >= nextLog) {
      nextLog = t + 10000;
      console.info('quob: ' + ((t - busySince) / 1000).toFixed(1) + ' s, retrace ' +
                   module._quob_web_retraces() + ', main thread ' +
                   document.body.dataset.busyPercent + ' %, sound ' + (audio ? audio.state : 'none'));
    }
  }

  function nextFrame(wakeUp) {
    suspending();
    const wake = () => {
      resumed();
      wakeUp();
    };
    if (document.hidden) hiddenWake = wake;
    else requestAnimationFrame(() => (document.hidden ? (hiddenWake = wake) : wake()));
  }

  // One turn of the event loop without a timer's minimum delay.
  const channel = new MessageChannel();
  let turnWake = null;
  channel.port1.onmessage = () => {
    const wake = turnWake;
    turnWake = null;
    if (wake) wake();
  };
  let turns = 0;
  function yieldTurn(wakeUp) {
    turns++;
    turnWake = wakeUp;
    channel.port2.postMessage(0);
  }

  // --- Picture: sharp 4:3, letterboxed ----------------------------------------------------------

  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d');
  const screenContext = screen.getContext('2d');
  let image = null;

  // The frame enlarged by the smallest whole factors that cover the box, without smoothing, into
  // the canvas; the browser's compositor then smooths the canvas down to the box (its CSS size),
  // off the main thread. The pixels keep sharp edges at any size.
  function present(rgba, width, height) {
    if (!image || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      source.width = width;
      source.height = height;
    }
    image.data.set(rgba);
    sourceContext.putImageData(image, 0, 0);
    redraw();
  }

  function redraw() {
    if (!image) return;
    // In device pixels, the box and the factors every host uses (host/sharp_scaler).
    const ratio = window.devicePixelRatio || 1;
    const outW = Math.max(1, Math.round(stage.clientWidth * ratio));
    const outH = Math.max(1, Math.round(stage.clientHeight * ratio));
    const at = module._quob_web_layout(outW, outH, source.width, source.height) >> 2;
    const [x, y, boxW, boxH, kx, ky] = module.HEAP32.subarray(at, at + 6);
    if (boxW <= 0 || boxH <= 0) return;
    if (screen.width !== source.width * kx || screen.height !== source.height * ky) {
      screen.width = source.width * kx;
      screen.height = source.height * ky;
    }
    screen.style.left = x / ratio + 'px';
    screen.style.top = y / ratio + 'px';
    screen.style.width = boxW / ratio + 'px';
    screen.style.height = boxH / ratio + 'px';
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  window.addEventListener('resize', redraw);

  // --- Sound: the mixed retraces queued back to back on Web Audio -------------------------------

  let audio = null;
  let audioNext = 0;

  function openAudio() {
    if (audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      audio = new Context({ sampleRate: RATE_HZ, latencyHint: 'interactive' });
    } catch (e) {
      audio = new Context({ latencyHint: 'interactive' });
    }
  }

  function queueAudio(samples) {
    // Not allowed to play (no click yet): the show runs silent rather than queue up sound.
    if (!audio || audio.state !== 'running') return;
    const frames = samples.length / 2;
    const buffer = audio.createBuffer(2, frames, RATE_HZ);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; i++) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    const node = audio.createBufferSource();
    node.buffer = buffer;
    node.connect(audio.destination);
    // Back to back; after a stall, or when the queue has run far ahead, afresh from the lead.
    const t = audio.currentTime;
    if (audioNext < t + 0.005 || audioNext > t + 4 * AUDIO_LEAD_SECONDS) audioNext = t + AUDIO_LEAD_SECONDS;
    node.start(audioNext);
    audioNext += frames / RATE_HZ;
  }

  // --- Keys: the physical key, as the PC keyboard's scan code ----------------------------------

  let module = null;
  let running = false;

  function key(e, down) {
    // F11 is the page's own full screen, where Escape can be kept for the program.
    if (e.code === 'F11') {
      e.preventDefault();
      if (down && !e.repeat) toggleFullscreen();
    }
    if (!running) return;
    if (module.ccall('quob_web_key', 'number', ['string', 'number'], [e.code, down ? 1 : 0])) {
      e.preventDefault();
    }
  }
  window.addEventListener('keydown', (e) => key(e, true));
  window.addEventListener('keyup', (e) => key(e, false));

  // --- Full screen; Escape kept for the program where the browser can lock the keyboard ---------

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    if (!stage.requestFullscreen) return;
    stage.requestFullscreen().then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).catch(() => {});
      }
    }, (e) => reportError('full screen: ' + e.message));
  }

  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) {
      navigator.keyboard.unlock();
    }
    redraw();
  });
  fullscreenButton.addEventListener('click', toggleFullscreen);
  stage.addEventListener('dblclick', (e) => {
    if (e.target === screen || e.target === stage) toggleFullscreen();
  });

  // --- Runs -------------------------------------------------------------------------------------

  const page = {
    now: now,
    nextFrame: nextFrame,
    yieldTurn: yieldTurn,
    present: present,
    audio: queueAudio,
    console: consoleBytes,
    captureText: (bytes) => captureChunks.push(captureDecoder.decode(bytes)),
  };
  // The capture's lines as the run hands them over, a slice of retraces at a time.
  const captureChunks = [];
  const captureDecoder = new TextDecoder();

  // A retrace number of the capture mode, as quob-capture takes its options: a whole number
  // from least to 4294967295 (a retrace counter's range), -1 when not given. Larger numbers
  // would wrap on their way into the program.
  const RETRACE_MAX = 4294967295;
  function intParam(name, least) {
    const v = params.get(name);
    if (v === null || v === '') return -1;
    if (!/^[0-9]+$/.test(v) || Number(v) < least || Number(v) > RETRACE_MAX) {
      throw new Error(name + ' must be a whole number from ' + least + ' to ' + RETRACE_MAX +
                      ', not "' + v + '"');
    }
    return Number(v);
  }

  function captureParams() {
    return { to: intParam('to', 1), escDown: intParam('esc-down', 0), escUp: intParam('esc-up', 0) };
  }

  function run(program, capture, to, escDown, escUp) {
    return module.ccall('quob_web_run', 'number',
                        ['string', 'string', 'number', 'number', 'number', 'number'],
                        [program, DATA_DIR, capture ? 1 : 0, to, escDown, escUp], { async: true });
  }

  let lastProgram = null;

  async function watch(program) {
    lastProgram = program;
    startBox.hidden = true;
    endBox.hidden = true;
    consoleBox.textContent = '';
    if (program === 'intro') {
      openAudio();
      // Without a click the browser may hold the sound back for good: the show starts anyway.
      if (audio) await Promise.race([audio.resume(), new Promise((r) => setTimeout(r, 500))]);
    }
    running = true;
    busy = 0;
    busySince = performance.now();
    nextLog = busySince + 10000;
    resumed();
    screen.focus();
    try {
      const code = await run(program, false, 0, -1, -1);
      if (code !== 0) consoleText('[' + program + ' ended with exit code ' + code + ']\n');
    } catch (e) {
      reportError(e && e.message ? e.message : String(e));
    }
    suspending();
    running = false;
    document.body.dataset.state = 'ended';
    document.body.dataset.runMs = (performance.now() - busySince).toFixed(1);
    if (logging) {
      console.info('quob: ' + program + ' ran ' + document.body.dataset.runMs + ' ms, main thread ' +
                   document.body.dataset.busyPercent + ' %, sound ' + (audio ? audio.state : 'none'));
    }
    endBox.hidden = false;
    document.getElementById('again').focus();
  }

  async function capture(numbers) {
    document.body.dataset.state = 'capturing';
    const program = params.get('program') || 'intro';
    const started = performance.now();
    const code = await run(program, true, Math.max(numbers.to, 0), numbers.escDown, numbers.escUp);
    document.body.dataset.captureMs = (performance.now() - started).toFixed(1);
    if (code < 0) throw new Error('unknown program "' + program + '"');
    captureBox.textContent = captureChunks.join('');
    document.body.dataset.state = 'done';
    document.body.dataset.exitCode = String(code);
    // How often the run gave the page a turn: each time, it was suspended and resumed.
    document.body.dataset.turns = String(turns);
  }

  async function load() {
    // Opened as a file, the page can't fetch its own parts; the browser would say no more
    // than that a fetch failed.
    if (location.protocol === 'file:') {
      const folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, '')) || '/';
      throw new Error('the page must be served over HTTP, not opened as a file: serve its ' +
                      'folder, for example with python3 -m http.server -d \'' + folder +
                      '\', and open http://localhost:8000/');
    }
    const files = await Promise.all(DATA_FILES.map(async (name) => {
      const response = await fetch(name);
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      return new Uint8Array(await response.arrayBuffer());
    }));
    module = await createQuob({
      quobPage: page,
      print: (text) => consoleText(text + '\n'),
      printErr: (text) => reportError(text),
    });
    module.FS.mkdir(DATA_DIR);
    DATA_FILES.forEach((name, i) => module.FS.writeFile(DATA_DIR + '/' + name, files[i]));
  }

  // The capture mode's numbers are checked before anything is loaded.
  let numbers = null;
  Promise.resolve().then(() => {
    if (capturing) numbers = captureParams();
    return load();
  }).then(() => {
    if (capturing) return capture(numbers);
    statusLine.textContent = 'Sound plays once you choose.';
    for (const [program, button] of Object.entries(startButtons)) {
      button.disabled = false;
      button.addEventListener('click', () => watch(program));
    }
    document.getElementById('again').addEventListener('click', () => watch(lastProgram));
    document.getElementById('choose').addEventListener('click', () => {
      endBox.hidden = true;
      startBox.hidden = false;
      startButtons.intro.focus();
    });
    const autostart = params.get('autostart');
    if (autostart === 'intro' || autostart === 'infoview') return watch(autostart);
    startButtons.intro.focus();
  }).catch((e) => {
    statusLine.textContent = 'The show could not start.';
    reportError(e && e.message ? e.message : String(e));
    document.body.dataset.state = 'failed';
  });
})();
