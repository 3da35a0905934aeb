// The page around the web host: the start screen with its still, the player (picture, sound,
// keys, the bar, links to a moment, full screen, touch), the console lines, and the capture mode
// (index.html?program=intro&hashes=1&to=N&esc-down=N&esc-up=N), which writes quob-capture's
// --hashes lines and a music line as the page's text, and the time it took in the body's
// data-capture-ms.
//
// Every control goes to the transport in the WebAssembly build (host/transport), which runs,
// seeks and steps the program as quob-watch does; the page only draws what it is handed. A link
// "#r=RETRACE" or "#t=M:SS.S", with "&k=RETRACE:SCAN,..." for the keys of the run (and
// "&p=infoview" for the notes), opens paused on exactly that retrace. For tools the body carries
// data-retrace, data-frame-hash (the --hashes value of the frame shown), data-paused,
// data-link and data-sound. ?autostart=PROGRAM starts a run without the start screen; ?embed=1 (embed.html)
// shows the picture and the bar only; the body's data-busy-percent is the share of the main
// thread the run has taken so far, and ?log=1 writes it to the browser's log every ten seconds.
'use strict';

(function () {
  const DATA_DIR = '/quob';
  const DATA_FILES = ['quob.1', 'quob.2'];
  const RATE_HZ = 44100;
  const RETRACES_PER_SECOND = 70;
  // How far ahead of the clock the music is queued: one batch of retraces and an animation
  // frame's delay fit in it.
  const AUDIO_LEAD_SECONDS = 0.08;
  // The start screen's still: the show at this retrace (the plaque over the zoom trail).
  const STILL_RETRACE = 4800;
  const BAR_SHOW_MS = 2000;
  // As host/transport/control_keys.h numbers them.
  const Control = { playPause: 0, step: 1, seekBy: 2, seekTo: 3, next: 4, previous: 5 };
  const Action = { screenshot: 1, mute: 2, volumeDown: 3, volumeUp: 4, fullScreen: 5, showKeys: 7,
                   reduceFlashing: 8, captions: 9, blend: 10, look: 11 };
  const ESCAPE_PRESS = 0x01;
  const RELEASE_BIT = 0x80;

  const params = new URLSearchParams(location.search);
  const capturing = params.get('hashes') === '1';
  const logging = params.get('log') === '1';
  // ?refresh-log=1, for tests: the body's data-refresh-log holds the refreshes shown by the
  // presentation rule, the newest last, each "START_MS:RETRACE:MIXED".
  const refreshLogging = params.get('refresh-log') === '1';
  const body = document.body;
  const embedded = body.classList.contains('embed') || params.get('embed') === '1';
  if (embedded) body.classList.add('embed');
  const single = !!window.quobEmbedded;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const screen = $('screen');
  const startBox = $('start');
  const endBox = $('end');
  const keysBox = $('keys');
  const statusLine = $('status');
  const consoleBox = $('console');
  const captureBox = $('capture');
  const bar = $('bar');
  const seek = $('seek');
  const seekDone = $('seek-done');
  const seekMarks = $('seek-marks');
  const playButton = $('play');
  const timeText = $('time');
  const partText = $('part');
  const muteButton = $('mute');
  const volumeInput = $('volume');
  const skipButton = $('skip');
  const linkBox = $('link-box');
  const linkText = $('link-text');
  const startButtons = { intro: $('start-intro'), infoview: $('start-infoview') };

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
      // Keys held as the page goes away would stay down for good.
      if (module && playing) module._quob_web_keys_up();
    } else {
      // The run goes on once the sound has: the clock starts again with it.
      const resumed = audio && playing && !shown.paused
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

  function busyTold(t) {
    nextBusyTold = t + 500;
    if (t > busySince) body.dataset.busyPercent = ((100 * busy) / (t - busySince)).toFixed(2);
  }

  let nextBusyTold = 0;

  // The share is written to the body twice a second (each write is work for the page too), and
  // at the run's end (busyTold).
  function suspending() {
    const t = performance.now();
    busy += t - resumedAt;
    if (t >= nextBusyTold) busyTold(t);
    // ?log=1: the share every ten seconds in the browser's log, for the benchmark.
    if (logging && t >= nextLog) {
      nextLog = t + 10000;
      busyTold(t);
      console.info('quob: ' + ((t - busySince) / 1000).toFixed(1) + ' s, retrace ' +
                   module._quob_web_retraces() + ', main thread ' + body.dataset.busyPercent +
                   ' %, sound ' + (audio ? audio.state : 'none') + ', ' + soundGaps + ' gaps');
    }
  }

  // The start of the animation frame that woke the run last, on the page's clock: the display's
  // refreshes as the browser times them. -1 after a wake that was no frame's.
  let frameTime = -1;

  function nextFrame(wakeUp) {
    suspending();
    const wake = (start) => {
      frameTime = start === undefined ? -1 : start - pausedTotal;
      resumed();
      wakeUp();
    };
    if (document.hidden) hiddenWake = wake;
    else requestAnimationFrame((start) => (document.hidden ? (hiddenWake = wake) : wake(start)));
  }

  // One turn of the event loop without a timer's minimum delay.
  const channel = new MessageChannel();
  let turnWake = null;
  channel.port1.onmessage = () => {
    const wake = turnWake;
    turnWake = null;
    if (wake) {
      resumed();
      wake();
    }
  };
  let turns = 0;
  function yieldTurn(wakeUp) {
    turns++;
    suspending();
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
  // off the main thread. The pixels keep sharp edges at any size. In the CRT look the picture
  // comes at the box's own size, the look laid over, and goes into the canvas as it is.
  let lookImage = null;
  let lookShown = false;  // the canvas holds a picture in the CRT look

  function present(rgba, width, height, finalSize) {
    if (finalSize) {
      if (!lookImage || lookImage.width !== width || lookImage.height !== height) {
        lookImage = new ImageData(width, height);
      }
      lookImage.data.set(rgba);
      if (screen.width !== width || screen.height !== height) {
        screen.width = width;
        screen.height = height;
      }
      screenContext.putImageData(lookImage, 0, 0);
      lookShown = true;
      return;
    }
    const resized = !image || image.width !== width || image.height !== height;
    if (resized) {
      image = new ImageData(width, height);
      source.width = width;
      source.height = height;
    }
    image.data.set(rgba);
    sourceContext.putImageData(image, 0, 0);
    // The box and the canvas's size change only with the window's size or the frame's.
    if (resized || lookShown || !box) {
      lookShown = false;
      layout();
    } else {
      drawScreen();
    }
  }

  let box = null;
  // The box in device pixels, as the page last told the build.
  let boxTold = '';

  function layout() {
    if (!module) return;
    // In device pixels, the box and the factors every host uses (host/sharp_scaler).
    const ratio = window.devicePixelRatio || 1;
    const outW = Math.max(1, Math.round(stage.clientWidth * ratio));
    const outH = Math.max(1, Math.round(stage.clientHeight * ratio));
    const at = module._quob_web_layout(outW, outH, source.width || 320, source.height || 200) >> 2;
    const [x, y, boxW, boxH, kx, ky] = module.HEAP32.subarray(at, at + 6);
    if (boxW <= 0 || boxH <= 0) return;
    box = { x: x / ratio, y: y / ratio, width: boxW / ratio, height: boxH / ratio, boxW, boxH };
    placeBar();
    // Told once the run has given the page its turn: from within a picture's present, the build
    // is busy.
    if (boxW + 'x' + boxH !== boxTold) Promise.resolve().then(tellBox);
    screen.style.left = box.x + 'px';
    screen.style.top = box.y + 'px';
    screen.style.width = box.width + 'px';
    screen.style.height = box.height + 'px';
    if (!image || lookShown) return;
    if (screen.width !== source.width * kx || screen.height !== source.height * ky) {
      screen.width = source.width * kx;
      screen.height = source.height * ky;
    }
    drawScreen();
  }

  function drawScreen() {
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  // The window's size changed: the picture laid out again, and the build told the box's size,
  // at which it draws the CRT look (and draws it again there while paused).
  function redraw() {
    layout();
    tellBox();
  }

  function tellBox() {
    if (!module || !box) return;
    const told = box.boxW + 'x' + box.boxH;
    if (told === boxTold) return;
    boxTold = told;
    module._quob_web_set_box(box.boxW, box.boxH);
  }

  // The stage's size, which a scroll bar changes too.
  if (window.ResizeObserver) new ResizeObserver(redraw).observe(stage);
  else window.addEventListener('resize', redraw);

  // --- Sound: the mixed retraces queued back to back on Web Audio -------------------------------

  let audio = null;
  let gain = null;
  let audioNext = 0;
  let audioAllowed = false;  // the browser has let it play once (after a gesture)
  let queued = [];
  let soundGaps = 0;
  let volumePercent = 100;
  let muted = false;

  function openAudio() {
    if (audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      audio = new Context({ sampleRate: RATE_HZ, latencyHint: 'interactive' });
    } catch (e) {
      audio = new Context({ latencyHint: 'interactive' });
    }
    gain = audio.createGain();
    gain.connect(audio.destination);
    applyVolume();
    // For tools: whether the browser lets the sound play (data-sound: running or suspended).
    const tell = () => (body.dataset.sound = audio.state);
    audio.addEventListener('statechange', tell);
    tell();
  }

  // Called inside a click's or a key's handler, where a browser lets sound start.
  // While paused only the press that plays lets it go on: the sound held would be heard.
  function allowSound(toPlay) {
    if (!audio || audio.state === 'running' || (playing && shown.paused && !toPlay)) return;
    audio.resume().then(() => (audioAllowed = true), () => {});
  }

  function queueAudio(samples) {
    // Not allowed to play (no click yet): the show runs silent rather than queue up sound.
    if (!audio || !(audioAllowed || audio.state === 'running')) return;
    audioAllowed = true;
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
    node.connect(gain);
    // Back to back; after a stall, or when the queue has run far ahead, afresh from the lead.
    const t = audio.currentTime;
    if (audioNext < t + 0.005 || audioNext > t + 4 * AUDIO_LEAD_SECONDS) {
      // A queue that ran dry: a gap heard (the log counts them).
      if (audioNext !== 0) soundGaps++;
      audioNext = t + AUDIO_LEAD_SECONDS;
    }
    node.start(audioNext);
    audioNext += frames / RATE_HZ;
    queued.push(node);
    node.onended = () => {
      const i = queued.indexOf(node);
      if (i >= 0) queued.splice(i, 1);
    };
  }

  // The transport's word on the sound queued: dropped after a seek, held while paused, on again.
  function soundCall(what) {
    if (!audio) return;
    if (what === 0) {
      for (const node of queued) {
        try {
          node.stop();
        } catch (e) { /* not started yet */ }
      }
      queued = [];
      audioNext = 0;
      if (audioAllowed && audio.state === 'suspended' && !document.hidden) audio.resume();
    } else if (what === 1) {
      if (audio.state === 'running') audio.suspend();
    } else if (audioAllowed && !document.hidden) {
      audio.resume();
    }
  }

  function applyVolume() {
    if (gain) gain.gain.value = muted ? 0 : volumePercent / 100;
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    muteButton.textContent = muted || volumePercent === 0 ? 'Muted' : 'Sound';
    muteButton.setAttribute('aria-label', muted ? 'Sound off (m)' : 'Sound on (m)');
    volumeInput.value = String(volumePercent);
    volumeInput.setAttribute('aria-valuetext', (muted ? 'muted, ' : '') + volumePercent + ' %');
  }

  // --- The host's actions of the control table, in their turn -----------------------------------

  function act(action) {
    if (action === Action.mute) muted = !muted;
    else if (action === Action.volumeDown) volumePercent = Math.max(0, volumePercent - 10);
    else if (action === Action.volumeUp) volumePercent = Math.min(100, volumePercent + 10);
    else if (action === Action.showKeys) toggleKeys();
    else if (action === Action.fullScreen) toggleFullscreen();
    else if (action === Action.reduceFlashing) setSafe(!access.safe);
    else if (action === Action.captions) setCaptions(!access.captions);
    applyVolume();
    showBar();
  }

  function screenshot(png, name) {
    const url = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    body.dataset.screenshot = name;
    consoleText('saved ' + name + '\n');
  }

  // --- Reduce flashing, the captions over the picture, the notes as text ----------------------

  // Reduce flashing starts on where the browser asks for reduced motion; captions start off.
  const access = {
    safe: !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches),
    captions: false,
  };
  const safeButton = $('safe');
  const captionsButton = $('captions');
  const captionBox = $('caption');
  const notesText = $('notes-text');
  // The caption shown, and the retrace it was asked for at (-1: ask again).
  let captionText = null;
  let captionAt = -1;
  let notesAt = -1;

  function showAccess() {
    safeButton.setAttribute('aria-pressed', access.safe ? 'true' : 'false');
    captionsButton.setAttribute('aria-pressed', access.captions ? 'true' : 'false');
    $('start-safe').checked = access.safe;
    $('start-captions').checked = access.captions;
    body.dataset.safe = access.safe ? '1' : '0';
    body.dataset.captions = access.captions ? '1' : '0';
  }

  // The limit applies to what is drawn from the next frame on; a fresh limiter starts with each
  // run, so a still never shows what went before it.
  function applySafe() {
    if (module) module._quob_web_set_safe(playing && access.safe ? 1 : 0);
  }

  function setSafe(on) {
    access.safe = on;
    applySafe();
    showAccess();
    statusFlash(on ? 'Reduced flashing' : 'Flashing as made');
  }

  function setCaptions(on) {
    access.captions = on;
    captionAt = -1;
    showAccess();
    updateCaption();
  }

  // The run played tells what stands at the retrace shown, so a run that keys cut short has its
  // own parts; asked once a retrace.
  function updateCaption() {
    let text = '';
    if (access.captions && playing) {
      if (captionAt === shown.retrace) {
        text = captionText;
      } else {
        captionAt = shown.retrace;
        text = module.UTF8ToString(module._quob_web_caption());
      }
    }
    if (text !== captionText) {
      captionText = text;
      captionBox.textContent = '';
      if (text) {
        const line = document.createElement('span');
        line.textContent = text;
        captionBox.appendChild(line);
      }
      captionBox.hidden = !text;
      body.dataset.caption = text;
    }
    placeCaption();
  }

  // Near the foot of the picture, above the bar while it covers the picture.
  function placeCaption() {
    if (!box || captionBox.hidden) return;
    const size = Math.max(14, Math.min(28, box.height / 18));
    captionBox.style.fontSize = size + 'px';
    captionBox.style.left = box.x + 'px';
    captionBox.style.width = box.width + 'px';
    const over = bar.classList.contains('shown') && !bar.classList.contains('below');
    const foot = over ? bar.offsetTop : box.y + box.height - box.height * 0.05;
    captionBox.style.top = foot - captionBox.offsetHeight - 4 + 'px';
  }

  // The notes' text box for screen readers while infoview runs: read again every tenth of a
  // second of the run, and put into the region only when it changed, so the logo's ripple
  // never touches it.
  function updateNotes(force) {
    if (program !== 'infoview' || !playing) return;
    if (!force && notesAt >= 0 && Math.abs(shown.retrace - notesAt) < 7) return;
    notesAt = shown.retrace;
    const text = module.UTF8ToString(module._quob_web_notes_text());
    if (text !== notesText.textContent) notesText.textContent = text;
  }

  safeButton.addEventListener('click', () => action(Action.reduceFlashing));
  captionsButton.addEventListener('click', () => action(Action.captions));
  $('start-safe').addEventListener('change', (e) => setSafe(e.target.checked));
  $('start-captions').addEventListener('change', (e) => setCaptions(e.target.checked));
  showAccess();

  // --- The frame shown: the bar, the address and the body's data ---------------------------------

  const shown = { retrace: 0, paused: false, hash: '' };
  let program = 'intro';
  let length = 0;
  let sections = [];
  let sectionsText = '';
  let linkShownAt = -1;

  function formatTime(retrace) {
    const tenths = Math.floor((retrace * 10) / RETRACES_PER_SECOND);
    const seconds = Math.floor(tenths / 10) % 60;
    return Math.floor(tenths / 600) + ':' + String(seconds).padStart(2, '0') + '.' + (tenths % 10);
  }

  // The link to the moment shown. The keys' part is read again only when a key has come: at
  // every frame the retrace alone changes.
  const pageAddress = location.href.replace(/#.*$/, '');
  let linkKeys = -1;
  let linkTail = '';

  function momentLink() {
    const keys = module._quob_web_key_count();
    if (keys !== linkKeys) {
      const fragment = module.UTF8ToString(module._quob_web_link());
      const amp = fragment.indexOf('&');
      linkTail = (amp < 0 ? '' : fragment.slice(amp)) + (program === 'intro' ? '' : '&p=' + program);
      linkKeys = keys;
    }
    return pageAddress + '#r=' + shown.retrace + linkTail;
  }

  const refreshLog = [];

  function onShown(retrace, paused, hash, refreshMs, mixed) {
    if (refreshLogging && refreshMs >= 0) {
      refreshLog.push(refreshMs.toFixed(3) + ':' + retrace + ':' + mixed);
      if (refreshLog.length > 400) refreshLog.splice(0, refreshLog.length - 400);
      body.dataset.refreshLog = refreshLog.join(' ');
    }
    const pausedChanged = paused !== shown.paused;
    shown.retrace = retrace;
    shown.paused = paused;
    shown.hash = hash;
    body.dataset.retrace = String(retrace);
    body.dataset.frameHash = hash;
    if (pausedChanged || !body.dataset.paused) body.dataset.paused = paused ? '1' : '0';
    const link = momentLink();
    body.dataset.link = link;
    // The address bar follows the moment while paused, without a history entry a step.
    if (paused && linkShownAt !== retrace) {
      try {
        history.replaceState(null, '', link);
      } catch (e) { /* a file page or a sandboxed frame may not */ }
      linkShownAt = retrace;
    }
    // The bar's text is kept only while it shows: a hidden bar costs the frame nothing.
    if (barShown()) updateBar();
    if (access.captions) updateCaption();
    updateNotes(paused);
    if (pausedChanged) showBar();
  }

  function barShown() {
    return shown.paused || bar.classList.contains('shown') || bar.contains(document.activeElement);
  }

  function updateSections() {
    const text = module.UTF8ToString(module._quob_web_sections());
    if (text === sectionsText) return;
    sectionsText = text;
    sections = text.split('\n').filter((l) => l).map((l) => {
      const space = l.indexOf(' ');
      return { at: Number(l.slice(0, space)), name: l.slice(space + 1) };
    });
    seekMarks.textContent = '';
    for (const s of sections) {
      if (s.at <= 1) continue;
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.style.left = (100 * s.at) / barLength() + '%';
      mark.title = s.name + ' at ' + formatTime(s.at);
      seekMarks.appendChild(mark);
    }
  }

  // The bar's span: the program's length, or for one that never ends by itself (infoview's logo)
  // a minute past what has been shown.
  function barLength() {
    if (length > 0) return Math.max(length, shown.retrace);
    const last = sections.length ? sections[sections.length - 1].at : 1;
    return Math.max(shown.retrace, last) + 60 * RETRACES_PER_SECOND;
  }

  let dragging = null;

  function updateBar() {
    updateSections();
    const total = barLength();
    const at = dragging !== null ? dragging : shown.retrace;
    seekDone.style.width = (100 * Math.min(at, total)) / total + '%';
    let part = '';
    for (const s of sections) if (s.at <= at) part = s.name;
    timeText.textContent = formatTime(at) + (length > 0 ? ' / ' + formatTime(length) : '');
    $('retrace').textContent = 'retrace ' + at;
    partText.textContent = part;
    seek.setAttribute('aria-valuemax', String(total));
    seek.setAttribute('aria-valuenow', String(at));
    seek.setAttribute('aria-valuetext', formatTime(at) + ', retrace ' + at + (part ? ', ' + part : ''));
    playButton.textContent = shown.paused ? '▶' : '❚❚';
    playButton.setAttribute('aria-label', shown.paused ? 'Play (Space)' : 'Pause (Space)');
    if (shown.paused) bar.classList.add('shown');
  }

  let barTimer = 0;

  // The bar shows on pointer movement or a control, and hides 2 s later while playing.
  function showBar() {
    if (!playing) return;
    if (!bar.classList.contains('shown')) {
      bar.classList.add('shown');
      updateBar();
      placeCaption();
    }
    // Its height may have changed (the link's box, a narrower window).
    placeBar();
    clearTimeout(barTimer);
    barTimer = setTimeout(() => {
      if (!shown.paused && dragging === null && !bar.contains(document.activeElement) &&
          !bar.matches(':hover')) {
        bar.classList.remove('shown');
        placeCaption();
      } else {
        showBar();
      }
    }, BAR_SHOW_MS);
  }

  // Over the bottom of the picture; below it where the window has room for it there (a phone
  // upright).
  function placeBar() {
    if (!box) return;
    bar.style.left = box.x + 'px';
    bar.style.width = box.width + 'px';
    const below = stage.clientHeight - (box.y + box.height) >= bar.offsetHeight;
    bar.style.top = (below ? box.y + box.height : box.y + box.height - bar.offsetHeight) + 'px';
    bar.classList.toggle('below', below);
    placeCaption();
  }

  function control(kind, value) {
    if (!playing) return;
    allowSound(kind === Control.playPause && shown.paused);
    module._quob_web_control(kind, value || 0);
    showBar();
  }

  function action(what) {
    if (!playing) return;
    allowSound();
    module._quob_web_action(what);
    showBar();
  }

  // --- The settings: blend mode and the CRT look, kept in the browser -------------------------

  const blendButton = $('blend');
  const lookButton = $('look');

  function stored(name) {
    try {
      return localStorage.getItem('quob.' + name);
    } catch (e) {
      return null;  // a sandboxed frame or a page from a file may keep nothing
    }
  }

  function store(name, value) {
    try {
      localStorage.setItem('quob.' + name, value);
    } catch (e) { /* as above */ }
  }

  // As the build has them (a key, a button or the stored setting): the buttons, the body's
  // data-blend, data-look and data-refresh-hz (the display's rate as the animation frames keep
  // it, empty while unknown).
  function onSettings(blend, look, refreshHz) {
    body.dataset.blend = blend ? '1' : '0';
    body.dataset.look = look ? 'crt' : 'sharp';
    body.dataset.refreshHz = refreshHz > 0 ? refreshHz.toFixed(2) : '';
    blendButton.setAttribute('aria-pressed', blend ? 'true' : 'false');
    lookButton.setAttribute('aria-pressed', look ? 'true' : 'false');
    store('blend', blend ? '1' : '0');
    store('look', look ? 'crt' : 'sharp');
  }

  // ?blend=1 and ?look=crt (or sharp) for a link; otherwise as the viewer last left them.
  function applySettings() {
    const blend = params.get('blend') || stored('blend');
    const look = params.get('look') || stored('look');
    module._quob_web_set_blend(blend === '1' ? 1 : 0);
    module._quob_web_set_look(look === 'crt' ? 1 : 0);
  }

  blendButton.addEventListener('click', () => action(Action.blend));
  lookButton.addEventListener('click', () => action(Action.look));

  playButton.addEventListener('click', () => control(Control.playPause));
  muteButton.addEventListener('click', () => action(Action.mute));
  $('screenshot').addEventListener('click', () => action(Action.screenshot));
  $('show-keys').addEventListener('click', () => action(Action.showKeys));
  volumeInput.addEventListener('input', () => {
    volumePercent = Number(volumeInput.value);
    if (volumePercent > 0) muted = false;
    applyVolume();
  });

  // The seek bar: click or drag, the seek on release.
  function retraceAt(clientX) {
    const r = seek.getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (clientX - r.left) / Math.max(1, r.width)));
    return Math.max(1, Math.round(f * barLength()));
  }
  seek.addEventListener('pointerdown', (e) => {
    if (!playing) return;
    seek.setPointerCapture(e.pointerId);
    dragging = retraceAt(e.clientX);
    updateBar();
    showBar();
  });
  seek.addEventListener('pointermove', (e) => {
    if (dragging === null) return;
    dragging = retraceAt(e.clientX);
    updateBar();
  });
  const endDrag = (e, take) => {
    if (dragging === null) return;
    const to = retraceAt(e.clientX);
    dragging = null;
    if (take) control(Control.seekTo, to);
    updateBar();
  };
  seek.addEventListener('pointerup', (e) => endDrag(e, true));
  seek.addEventListener('pointercancel', (e) => endDrag(e, false));

  // Skip: Escape held down while the button is pressed, the one key the programs read.
  let skipping = false;
  function skip(down) {
    if (!playing || skipping === down) return;
    skipping = down;
    skipButton.classList.toggle('held', down);
    module._quob_web_program_key(down ? ESCAPE_PRESS : ESCAPE_PRESS | RELEASE_BIT);
    showBar();
  }
  skipButton.addEventListener('pointerdown', (e) => {
    skipButton.setPointerCapture(e.pointerId);
    allowSound();
    skip(true);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    skipButton.addEventListener(type, () => skip(false));
  }
  // From the keyboard: held while Enter or Space holds the button down.
  skipButton.addEventListener('keydown', (e) => {
    if ((e.key === 'Enter' || e.key === ' ') && !e.repeat) {
      e.preventDefault();
      e.stopPropagation();
      skip(true);
    }
  });
  skipButton.addEventListener('keyup', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      e.stopPropagation();
      skip(false);
    }
  });

  // Copy link: through the Clipboard API, or shown selected where there is none.
  $('copy').addEventListener('click', () => {
    if (!playing) return;
    const link = momentLink();
    body.dataset.link = link;
    const shownSelected = () => {
      linkBox.hidden = false;
      linkText.value = link;
      linkText.focus();
      linkText.select();
    };
    if (navigator.clipboard && navigator.clipboard.writeText && window.isSecureContext) {
      navigator.clipboard.writeText(link).then(() => {
        body.dataset.copied = link;
        statusFlash('Link copied');
      }, shownSelected);
    } else {
      shownSelected();
    }
    showBar();
  });
  $('link-close').addEventListener('click', () => {
    linkBox.hidden = true;
    $('copy').focus();
  });

  function statusFlash(text) {
    const flash = $('flash');
    flash.textContent = text;
    flash.hidden = false;
    clearTimeout(flash.timer);
    flash.timer = setTimeout(() => (flash.hidden = true), 1500);
  }

  // The picture: a tap or a move shows the bar, a double click switches full screen.
  stage.addEventListener('pointermove', (e) => {
    if (e.pointerType === 'mouse') showBar();
  });
  stage.addEventListener('pointerdown', (e) => {
    if (e.target === screen || e.target === stage) showBar();
  });
  // Any click lets the sound start that the browser held back (?autostart).
  window.addEventListener('pointerdown', () => allowSound(), true);
  stage.addEventListener('dblclick', (e) => {
    if (e.target === screen || e.target === stage) toggleFullscreen();
  });

  // --- The list of keys, from the control table ----------------------------------------------

  function fillKeys(table) {
    const text = module.UTF8ToString(module._quob_web_keys_help());
    table.textContent = '';
    const rows = text.split('\n').filter((l) => l).map((l) => l.split('\t'));
    rows.push(['Escape', 'to the program: cuts an effect short, ends the notes']);
    rows.push(['any other key', 'to the program, and to the browser as ever']);
    for (const [keys, does] of rows) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = keys;
      const td = document.createElement('td');
      td.textContent = does;
      tr.append(th, td);
      table.appendChild(tr);
    }
  }

  function toggleKeys(open) {
    const show = open === undefined ? keysBox.hidden : open;
    keysBox.hidden = !show;
    if (show) $('keys-close').focus();
  }
  $('keys-close').addEventListener('click', () => {
    toggleKeys(false);
    playButton.focus();
  });

  // --- Keys: controls to the transport, every other key to the program --------------------------

  let module = null;
  let playing = false;
  const encoder = new TextEncoder();

  function key(e, down) {
    // The window's own: full screen (where the browser would not keep the page's Escape).
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (down && !e.repeat) toggleFullscreen();
      return;
    }
    if (!playing) return;
    // In full screen Escape is the browser's, to leave it: that never changes the run.
    if (e.code === 'Escape' && document.fullscreenElement && down) return;
    if (!keysBox.hidden && e.code === 'Escape' && down) {
      toggleKeys(false);
      e.preventDefault();
      return;
    }
    if (down) allowSound(e.code === 'Space' && shown.paused);
    const bytes = encoder.encode(e.key + '\0' + e.code + '\0');
    if (bytes.length > 1000) return;
    module.HEAPU8.set(bytes, module._quob_web_text_in());
    const plain = !(e.ctrlKey || e.altKey || e.metaKey);
    const route = module._quob_web_key(down ? 1 : 0, e.repeat ? 1 : 0, plain ? 1 : 0);
    // A control key is the page's, its release too (a button would take a Space's release).
    if (route === 1 && down) controlCodes.add(e.code);
    if (route === 1 || (route === 2 && e.code === 'Escape') || (!down && controlCodes.has(e.code))) {
      e.preventDefault();
    }
    if (!down) controlCodes.delete(e.code);
    if (route === 1 && down) showBar();
  }
  const controlCodes = new Set();
  window.addEventListener('keydown', (e) => key(e, true));
  window.addEventListener('keyup', (e) => key(e, false));
  window.addEventListener('blur', () => {
    if (module && playing) module._quob_web_keys_up();
  });

  // --- Full screen ---------------------------------------------------------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    if (!stage.requestFullscreen) return;
    stage.requestFullscreen().catch((e) => reportError('full screen: ' + e.message));
  }

  document.addEventListener('fullscreenchange', () => {
    const on = !!document.fullscreenElement;
    $('fullscreen').setAttribute('aria-pressed', on ? 'true' : 'false');
    $('fullscreen').setAttribute('aria-label', on ? 'Leave full screen (F11)' : 'Full screen (F11)');
    redraw();
  });
  $('fullscreen').addEventListener('click', toggleFullscreen);

  // For tools and the sites that embed the page: the player's seek, as the seek bar gives it.
  window.quobPlayer = { seekTo: (retrace) => control(Control.seekTo, retrace) };

  // --- Runs -------------------------------------------------------------------------------------

  const page = {
    now: now,
    nextFrame: nextFrame,
    yieldTurn: yieldTurn,
    present: present,
    audio: queueAudio,
    console: consoleBytes,
    captureText: (bytes) => captureChunks.push(captureDecoder.decode(bytes)),
    shown: onShown,
    frameTime: () => frameTime,
    settings: onSettings,
    sound: soundCall,
    act: act,
    screenshot: screenshot,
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

  function run(name, still, to, escDown, escUp) {
    return module.ccall('quob_web_run', 'number',
                        ['string', 'string', 'number', 'number', 'number', 'number'],
                        [name, DATA_DIR, still ? 1 : 0, to, escDown, escUp], { async: true });
  }

  // The start screen's still: the show run on the virtual clock to its retrace, unheard.
  let still = null;

  function drawStill() {
    resumed();
    still = run('intro', true, STILL_RETRACE, -1, -1).then(() => {
      body.dataset.still = String(STILL_RETRACE);
    }, (e) => reportError(String(e)));
  }

  async function stopStill() {
    if (!still) return;
    module._quob_web_stop_run();
    await still;
    still = null;
  }

  let lastProgram = 'intro';

  // Plays a program from a link's moment (paused there) or from its start.
  async function watch(name, fragment, paused) {
    await stopStill();
    captionAt = -1;
    lastProgram = program = name;
    length = module._quob_web_length(allocName(name));
    startBox.hidden = true;
    endBox.hidden = true;
    keysBox.hidden = true;
    consoleBox.textContent = '';
    sectionsText = '';
    linkShownAt = -1;
    linkKeys = -1;
    shown.paused = paused;
    body.dataset.state = 'playing';
    body.dataset.program = name;
    if (name === 'intro') {
      openAudio();
      // Without a click the browser may hold the sound back for good: the show starts anyway.
      if (audio && !paused) {
        await Promise.race([audio.resume().then(() => (audioAllowed = true), () => {}),
                            new Promise((r) => setTimeout(r, 500))]);
      }
    }
    layout();
    tellBox();
    playing = true;
    module._quob_web_set_safe(0);
    applySafe();
    notesText.textContent = '';
    notesAt = -1;
    captionText = null;
    busy = 0;
    busySince = performance.now();
    nextBusyTold = 0;
    nextLog = busySince + 10000;
    resumed();
    // The picture has the focus, not the bar, which would then never hide; Tab goes to the bar.
    stage.focus({ preventScroll: true });
    showBar();
    let code = 0;
    try {
      code = await module.ccall('quob_web_play', 'number', ['string', 'string', 'string', 'number'],
                                [name, DATA_DIR, fragment || '', paused ? 1 : 0], { async: true });
      if (code === -2) {
        reportError('the link names no moment of the show: "#' + fragment + '"');
      } else if (code !== 0) {
        consoleText('[' + name + ' ended with exit code ' + code + ']\n');
      }
    } catch (e) {
      reportError(e && e.message ? e.message : String(e));
    }
    suspending();
    busyTold(performance.now());
    playing = false;
    applySafe();
    updateCaption();
    notesText.textContent = '';
    skipping = false;
    bar.classList.remove('shown');
    body.dataset.state = 'ended';
    body.dataset.exitCode = String(code);
    body.dataset.runMs = (performance.now() - busySince).toFixed(1);
    if (logging) {
      console.info('quob: ' + name + ' ran ' + body.dataset.runMs + ' ms, main thread ' +
                   body.dataset.busyPercent + ' %, sound ' + (audio ? audio.state : 'none'));
    }
    endBox.hidden = false;
    $('again').focus();
  }

  // A program's name in the build's memory, for the exports that take a C string.
  function allocName(name) {
    const at = module._quob_web_text_in();
    module.stringToUTF8(name, at, 64);
    return at;
  }

  async function capture(numbers) {
    body.dataset.state = 'capturing';
    const name = params.get('program') || 'intro';
    const started = performance.now();
    const code = await run(name, false, Math.max(numbers.to, 0), numbers.escDown, numbers.escUp);
    body.dataset.captureMs = (performance.now() - started).toFixed(1);
    if (code < 0) throw new Error('unknown program "' + name + '"');
    captureBox.textContent = captureChunks.join('');
    body.dataset.state = 'done';
    body.dataset.exitCode = String(code);
    // How often the run gave the page a turn: each time, it was suspended and resumed.
    body.dataset.turns = String(turns);
  }

  // A file the single-file page holds: gzipped, then base64.
  async function embeddedFile(name) {
    const raw = atob(window.quobEmbedded[name]);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(unpacked).arrayBuffer());
  }

  // A data file, or null when it is missing: intro runs on without either, infoview needs none.
  async function dataFile(name) {
    if (single) return embeddedFile(name);
    try {
      const response = await fetch(name);
      if (!response.ok) {
        consoleText(name + ': ' + response.status + ' ' + response.statusText + '\n');
        return null;
      }
      return new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      consoleText(name + ': ' + e.message + '\n');
      return null;
    }
  }

  async function load() {
    // Opened as a file, the page can't fetch its own parts; the browser would say no more
    // than that a fetch failed.
    if (location.protocol === 'file:' && !single) {
      const folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, '')) || '/';
      throw new Error('opened as a file, this page can fetch nothing: open quob.html beside it, ' +
                      'the whole page in one file, which plays from a file; or serve its folder ' +
                      'over HTTP, for example with python3 -m http.server -d \'' + folder +
                      '\', and open http://localhost:8000/');
    }
    const files = await Promise.all(DATA_FILES.map(dataFile));
    const options = {
      quobPage: page,
      print: (text) => consoleText(text + '\n'),
      printErr: (text) => reportError(text),
    };
    if (single) options.wasmBinary = await embeddedFile('quob.wasm');
    module = await createQuob(options);
    module.FS.mkdir(DATA_DIR);
    DATA_FILES.forEach((name, i) => {
      if (files[i]) module.FS.writeFile(DATA_DIR + '/' + name, files[i]);
    });
    if (!files[1] && files[0]) consoleText('The show runs on without its picture strip.\n');
  }

  // Offline: once opened over HTTPS or from this machine, a service worker keeps the site.
  function keepOffline() {
    if (single || capturing || !('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready)
      .then(() => (body.dataset.offline = 'ready'), (e) => consoleText('offline: ' + e.message + '\n'));
  }

  // The capture mode's numbers are checked before anything is loaded.
  let numbers = null;
  Promise.resolve().then(() => {
    if (capturing) numbers = captureParams();
    return load();
  }).then(() => {
    if (capturing) return capture(numbers);
    applySettings();
    keepOffline();
    fillKeys($('keys-table'));
    fillKeys($('start-keys'));
    // On a small window the list waits behind its heading, the choice first.
    if (innerHeight < 600 || innerWidth < 600) $('start-keys').parentElement.open = false;
    const introLength = module._quob_web_length(allocName('intro'));
    $('length').textContent = formatTime(introLength) + ' (' + introLength.toLocaleString('en') +
                              ' retraces)';
    statusLine.textContent = 'Sound plays once you choose.';
    for (const [name, button] of Object.entries(startButtons)) {
      button.disabled = false;
      button.addEventListener('click', () => watch(name, '', false));
    }
    $('again').addEventListener('click', () => watch(lastProgram, '', false));
    $('choose').addEventListener('click', () => {
      endBox.hidden = true;
      startBox.hidden = false;
      body.dataset.state = 'start';
      drawStill();
      startButtons.intro.focus();
    });
    const fragment = location.hash.replace(/^#/, '');
    const linked = /(^|&)[rt]=/.test(fragment);
    if (linked) {
      const p = /(^|&)p=infoview(&|$)/.test(fragment) ? 'infoview' : 'intro';
      return watch(p, fragment, true);
    }
    const autostart = params.get('autostart');
    if (autostart === 'intro' || autostart === 'infoview') return watch(autostart, '', false);
    body.dataset.state = 'start';
    drawStill();
    startButtons.intro.focus();
  }).catch((e) => {
    statusLine.textContent = 'The show could not start.';
    reportError(e && e.message ? e.message : String(e));
    body.dataset.state = 'failed';
  });
})();
