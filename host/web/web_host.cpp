// The web host: the programs in a browser page. The page (index.html, page.js) calls the
// exports below; web_library.js holds what this side calls in the browser: the clock, the
// canvas, Web Audio and the waits that give control back to the page.
//
// The programs wait for the retrace inside their own loops, so a run is one long call that
// Asyncify suspends wherever it waits: once per animation frame when live, now and then when
// capturing. While it is suspended the page's key handlers write straight to the keyboard port,
// as the live host does between retraces.

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "host/frame_record.h"
#include "host/frame_words.h"
#include "host/pacing.h"
#include "host/programs/programs.h"
#include "host/sharp_scaler.h"
#include "host/virtual_clock_audio.h"
#include "host/web/web_key_codes.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/timing.h"
#include "runtime/runtime.h"

extern "C" {
// web_library.js
double quob_web_now();
void quob_web_next_frame();
void quob_web_yield();
void quob_web_present(const std::uint32_t* rgba, int width, int height);
void quob_web_audio(const std::int16_t* samples, int sample_frames);
void quob_web_console(const char* bytes, int size);
void quob_web_capture_text(const char* text, int size);
}

namespace quob {

namespace {

// A capture gives the page a turn every this many retraces (some 20 ms of work), so that it
// stays responsive. Counted, not timed: where the waits fall is the same on every run.
constexpr std::uint32_t kCaptureSliceRetraces = 256;
// The music goes to Web Audio in batches of at most this many retraces.
constexpr int kAudioBatchRetraces = 16;

// The browser's clock, in nanoseconds.
std::int64_t Now() { return static_cast<std::int64_t>(quob_web_now() * 1e6); }

struct WebRun {
  bool capture = false;
  std::uint32_t to = 0;  // capture: the last retrace written, 0 for the whole run
  std::int64_t esc_down = -1;
  std::int64_t esc_up = -1;
  bool audio = false;
};

class WebHost : public Host {
 public:
  WebHost() : frame_(std::make_unique<DisplayFrame>()) {}

  void Begin(const WebRun& run) {
    run_ = run;
    stop_ = false;
    stopped_at_to_ = false;
    batch_frames_ = 0;
    lines_size_ = 0;
    music_ = FrameHasher();
  }

  void OnProgramStart(Pc& pc) override {
    schedule_.Restart(Now(), 0);
    ApplyKeys(pc, 0);
  }

  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    if (run_.capture) {
      Capture(pc, n);
    } else {
      Live(pc, n);
    }
  }

  void OnConsoleOutput(std::string_view bytes) override {
    quob_web_console(bytes.data(), static_cast<int>(bytes.size()));
  }

  bool BreakRequested() override { return stop_; }
  // A capture stopped after its last retrace, as asked.
  bool StoppedAtTo() const { return stopped_at_to_; }

  AudioOutput* Audio() override { return run_.capture || run_.audio ? &audio_ : nullptr; }

  // After the run: the last picture, the last sound, and the capture's music line.
  void End(Pc& pc) {
    if (run_.capture) {
      LineSpace();
      lines_size_ += FormatMusicLine(&lines_[lines_size_], music_.Final());
      lines_[lines_size_++] = '\n';
      FlushLines();
      return;
    }
    FlushAudio();
    Draw(pc);
  }

 private:
  void ApplyKeys(Pc& pc, std::uint32_t n) {
    if (run_.esc_down == n) pc.keyboard.Press(KeyboardPort::kEscapePress);
    if (run_.esc_up == n) pc.keyboard.Release(KeyboardPort::kEscapePress);
  }

  // As quob-capture does: the sound of the retrace that has just ended, the scripted keys, and
  // the hash of what the display shows now.
  void Capture(Pc& pc, std::uint32_t n) {
    audio_.RenderRetrace(block_.data());
    music_.Update(reinterpret_cast<const std::uint8_t*>(block_.data()), sizeof block_);
    ApplyKeys(pc, n);
    if (run_.to == 0 || n <= run_.to) {
      LineSpace();
      lines_size_ +=
          FormatHashLine(&lines_[lines_size_], n, HashDisplay(pc, *frame_, record_.data()));
      lines_[lines_size_++] = '\n';
    }
    if (run_.to != 0 && n >= run_.to) stop_ = stopped_at_to_ = true;
    if (n % kCaptureSliceRetraces == 0) {
      FlushLines();
      quob_web_yield();
    }
  }

  // The lines go to the page a slice at a time: handed over and decoded one by one, they took
  // some 6 % of a capture.
  void LineSpace() {
    if (lines_.size() - lines_size_ < kHashLineBytes + 1) FlushLines();
  }

  void FlushLines() {
    if (lines_size_ == 0) return;
    quob_web_capture_text(lines_.data(), static_cast<int>(lines_size_));
    lines_size_ = 0;
  }

  // Retrace n is due n/70 s after the start. Every due retrace runs; the page waits for the next
  // animation frame only when the program is ahead, and shows the newest retrace due then.
  void Live(Pc& pc, std::uint32_t n) {
    if (run_.audio) {
      audio_.RenderRetrace(
          &batch_[static_cast<std::size_t>(batch_frames_) * VirtualClockAudio::kChannels]);
      batch_frames_ += kSampleFramesPerRetrace;
      if (batch_frames_ == kAudioBatchRetraces * kSampleFramesPerRetrace) FlushAudio();
    }
    std::int64_t now = Now();
    const std::int64_t due = schedule_.DueAt(now, n);
    if (due > now) {
      FlushAudio();
      do {
        quob_web_next_frame();
        now = Now();
      } while (due > now);
    }
    if (due + RetraceNanoseconds(1) > now) Draw(pc);
  }

  void FlushAudio() {
    if (batch_frames_ == 0) return;
    quob_web_audio(batch_.data(), batch_frames_);
    batch_frames_ = 0;
  }

  void Draw(Pc& pc) {
    RenderDisplay(pc, *frame_);
    // R, G, B, A in memory, as a canvas takes it.
    FrameWords(*frame_, WordOrder::kAbgr, rgba_.data());
    quob_web_present(rgba_.data(), frame_->width, frame_->height);
  }

  WebRun run_;
  bool stop_ = false;
  bool stopped_at_to_ = false;
  RetraceSchedule schedule_;
  VirtualClockAudio audio_;
  FrameHasher music_;
  std::unique_ptr<DisplayFrame> frame_;
  std::array<std::uint8_t, kFrameRecordMaxBytes> record_{};
  std::array<char, (kCaptureSliceRetraces + 1) * (kHashLineBytes + 1)> lines_{};
  std::size_t lines_size_ = 0;
  std::array<std::uint32_t, DisplayFrame::kMaxWidth * DisplayFrame::kMaxHeight> rgba_{};
  std::array<std::int16_t, kSampleFramesPerRetrace * VirtualClockAudio::kChannels> block_{};
  std::array<std::int16_t,
             kAudioBatchRetraces * kSampleFramesPerRetrace * VirtualClockAudio::kChannels>
      batch_{};
  int batch_frames_ = 0;
};

WebHost* g_host = nullptr;

}  // namespace

}  // namespace quob

extern "C" {

// Runs a program from the data files in dir; returns its exit code, or -1 for an unknown
// program. capture: on the virtual clock, as fast as it goes, with the --hashes lines and then
// the music line passed to the page; to, esc_down and esc_up as quob-capture's --to,
// --esc-down and --esc-up (-1 for none), and like quob-capture 0 when it stopped at `to`. Live,
// intro has its music.
EMSCRIPTEN_KEEPALIVE int quob_web_run(const char* name, const char* dir, int capture, int to,
                                      int esc_down, int esc_up) {
  using namespace quob;
  const Program* program = FindProgram(name);
  if (!program) return -1;
  if (!g_host) g_host = new WebHost();
  WebRun run;
  run.capture = capture != 0;
  run.to = to > 0 ? static_cast<std::uint32_t>(to) : 0;
  run.esc_down = esc_down;
  run.esc_up = esc_up;
  run.audio = !run.capture && std::string_view(name) == "intro";
  g_host->Begin(run);
  const int code = RunProgram(*g_host, *program, dir);
  g_host->End(g_pc);
  // Stopped after `to` as asked; for the program that was a break all the same.
  if (run.capture && code == kExitCodeBreak && g_host->StoppedAtTo()) return 0;
  return code;
}

// A key the page saw, by its KeyboardEvent.code; false for one the PC keyboard doesn't have.
EMSCRIPTEN_KEEPALIVE int quob_web_key(const char* code, int down) {
  using namespace quob;
  const std::uint8_t scan = WebScanCode(code);
  if (scan == 0) return 0;
  if (down) {
    g_pc.keyboard.Press(scan);
  } else {
    g_pc.keyboard.Release(scan);
  }
  return 1;
}

// The retraces of the run so far.
EMSCRIPTEN_KEEPALIVE unsigned quob_web_retraces() { return quob::g_pc.Retraces(); }

// Where the page draws a width x height frame in an output of out_width x out_height pixels,
// as every host does: the 4:3 box (x, y, width, height) and the whole factors that enlarge the
// frame before it is smoothed into the box (kx, ky). Valid until the next call.
EMSCRIPTEN_KEEPALIVE const int* quob_web_layout(int out_width, int out_height, int width,
                                                int height) {
  using namespace quob;
  static int layout[6];
  const Letterbox box = LetterboxIn(out_width, out_height);
  layout[0] = box.x;
  layout[1] = box.y;
  layout[2] = box.width;
  layout[3] = box.height;
  layout[4] = SharpFactor(width, box.width);
  layout[5] = SharpFactor(height, box.height);
  return layout;
}

}  // extern "C"
