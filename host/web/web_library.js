// What the web host calls in the browser. The page (page.js) sets Module.quobPage to an object
// with the canvas, the audio context and the output functions before it starts a run.

mergeInto(LibraryManager.library, {
  // The page's clock in milliseconds; it stands still while the tab is hidden.
  quob_web_now: function () {
    return Module.quobPage.now();
  },

  // Gives control back until the next animation frame (while hidden, until shown again).
  quob_web_next_frame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.quobPage.nextFrame(wakeUp);
    });
  },

  // Gives control back for one turn of the page's event loop, without a timer's delay.
  quob_web_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.quobPage.yieldTurn(wakeUp);
    });
  },

  // A picture, R, G, B, A in memory: at the frame's own size, or (finalSize) at the box's, to be
  // drawn as it is.
  quob_web_present: function (rgba, width, height, finalSize) {
    Module.quobPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                            finalSize !== 0);
  },

  // When the animation frame that woke the run last began, on the page's clock (ms); -1 when
  // the run was woken otherwise.
  quob_web_frame_time: function () {
    return Module.quobPage.frameTime();
  },

  // The settings as they are now: blend mode, the CRT look, and the display's refresh rate as
  // the animation frames keep it (0 while unknown).
  quob_web_settings: function (blend, look, refreshHz) {
    Module.quobPage.settings(blend !== 0, look !== 0, refreshHz);
  },

  quob_web_audio: function (samples, sampleFrames) {
    Module.quobPage.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + sampleFrames * 2));
  },

  quob_web_console: function (bytes, size) {
    Module.quobPage.console(HEAPU8.subarray(bytes, bytes + size));
  },

  quob_web_capture_text: function (text, size) {
    Module.quobPage.captureText(HEAPU8.subarray(text, text + size));
  },

  // The retrace shown, whether paused, and its --hashes value (16 hex digits); for a refresh the
  // presentation rule gave, its start on the show's clock (ms, else -1) and the retraces mixed.
  quob_web_shown: function (retrace, paused, hash, refreshMs, mixed) {
    Module.quobPage.shown(retrace >>> 0, paused !== 0, UTF8ToString(hash), refreshMs, mixed);
  },

  // The sound queued: 0 dropped (a seek), 1 held (paused), 2 going on.
  quob_web_sound: function (what) {
    Module.quobPage.sound(what);
  },

  // A host action of the control table (HostAction) has come to its turn.
  quob_web_act: function (action) {
    Module.quobPage.act(action);
  },

  quob_web_screenshot: function (png, size, name) {
    Module.quobPage.screenshot(HEAPU8.slice(png, png + size), UTF8ToString(name));
  },
});
