// The web host: the programs in a browser page. The page (index.html, page.js) calls the
// exports below; web_library.js holds what this side calls in the browser: the clock, the
// canvas, Web Audio, the bar and the waits that give control back to the page.
//
// The programs wait for the retrace inside their own loops, so a run is one long call that
// Asyncify suspends wherever it waits: once per animation frame when live, now and then when
// capturing or running ahead. While it is suspended the page calls the exports straight (never
// through ccall, which would take over the run's completion): a key or a control goes into the
// transport's queue, which the run takes in when it goes on, as the watch takes the window's.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/png_writer.h"
#include "host/crt_look.h"
#include "host/frame_record.h"
#include "host/frame_words.h"
#include "host/pacing.h"
#include "host/presentation_rule.h"
#include "host/refresh_clock.h"
#include "host/refresh_plan.h"
#include "host/programs/programs.h"
#include "host/sharp_scaler.h"
#include "host/access/shown_caption.h"
#include "host/transport/control_keys.h"
#include "host/transport/key_router.h"
#include "host/transport/moment_link.h"
#include "host/transport/transport.h"
#include "host/virtual_clock_audio.h"
#include "host/web/web_access.h"
#include "host/web/web_key_codes.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/timing.h"
#include "runtime/runtime.h"

extern "C" {
// web_access.cpp: whether the reduce-flashing setting is on.
int quob_web_safe();
// web_library.js
double quob_web_now();
void quob_web_next_frame();
void quob_web_yield();
void quob_web_present(const std::uint32_t* rgba, int width, int height, int final_size);
double quob_web_frame_time();
void quob_web_settings(int blend, int look, double refresh_hz);
void quob_web_audio(const std::int16_t* samples, int sample_frames);
void quob_web_console(const char* bytes, int size);
void quob_web_capture_text(const char* text, int size);
void quob_web_shown(unsigned retrace, int paused, const char* hash, double refresh_ms,
                    int mixed);
void quob_web_sound(int what);
void quob_web_act(int action);
void quob_web_screenshot(const std::uint8_t* png, int size, const char* name);
}

namespace quob {

namespace {

// A capture gives the page a turn every this many retraces (some 20 ms of work), so that it
// stays responsive. Counted, not timed: where the waits fall is the same on every run.
constexpr std::uint32_t kCaptureSliceRetraces = 256;
// The music goes to Web Audio in batches of at most this many retraces, and when the page waits
// for an animation frame, once a batch holds this many: a buffer for each frame cost the page
// more than the canvas did, and three retraces (43 ms) leave room in the page's 80 ms lead.
constexpr int kAudioBatchRetraces = 16;
constexpr int kAudioWaitRetraces = 3;

// What quob_web_sound tells the page.
enum SoundCall { kSoundDrop = 0, kSoundHold = 1, kSoundGoOn = 2 };

// The browser's clock, in nanoseconds.
std::int64_t Now() { return static_cast<std::int64_t>(quob_web_now() * 1e6); }

// The frame as the canvas takes it (R, G, B, A in memory), and the queue of sound to Web Audio:
// what both of the page's hosts hand the page.
class PageOutput {
 public:
  void Draw(const Pc& pc) {
    RenderDisplay(pc, *frame_);
    // With the reduce-flashing setting, the limited picture.
    Present(*frame_, WebShownPicture(*frame_));
  }

  // A frame, or the colours shown in its place (a mix, the reduce-flashing mode's picture). In
  // the CRT look the page is handed the picture at the box's own size, the look laid over;
  // otherwise at the frame's, which the page enlarges.
  void Present(const DisplayFrame& frame, const RgbFrame* shown) {
    if (look_ == Look::kCrt && box_width_ > 0 && box_height_ > 0) {
      PresentCrt(frame, shown);
      return;
    }
    if (shown) {
      FrameWords(*shown, WordOrder::kAbgr, rgba_.data());
    } else {
      FrameWords(frame, WordOrder::kAbgr, rgba_.data());
    }
    quob_web_present(rgba_.data(), frame.width, frame.height, 0);
  }

  void SetLook(Look look) { look_ = look; }
  Look CurrentLook() const { return look_; }
  // The picture's box on the page, in device pixels (at most 2560 x 1920: the browser
  // enlarges beyond it).
  void SetBox(int width, int height) {
    box_width_ = std::clamp(width, 0, kMaxBoxWidth);
    box_height_ = std::clamp(height, 0, kMaxBoxHeight);
  }

  void QueueSound(const std::int16_t* block) {
    std::memcpy(&batch_[static_cast<std::size_t>(batch_frames_) * VirtualClockAudio::kChannels],
                block, sizeof(std::int16_t) * kSampleFramesPerRetrace * VirtualClockAudio::kChannels);
    batch_frames_ += kSampleFramesPerRetrace;
    if (batch_frames_ == kAudioBatchRetraces * kSampleFramesPerRetrace) FlushSound();
  }

  // Before a wait for an animation frame.
  void FlushSoundToWait() {
    if (batch_frames_ >= kAudioWaitRetraces * kSampleFramesPerRetrace) FlushSound();
  }

  void FlushSound() {
    if (batch_frames_ == 0) return;
    quob_web_audio(batch_.data(), batch_frames_);
    batch_frames_ = 0;
  }

  void DropSound() { batch_frames_ = 0; }

  DisplayFrame& Frame() { return *frame_; }

 private:
  static constexpr int kMaxBoxWidth = 2560;
  static constexpr int kMaxBoxHeight = 1920;

  void PresentCrt(const DisplayFrame& frame, const RgbFrame* shown) {
    const int w = box_width_, h = box_height_;
    if (!scaler_ || scaler_->Width() != w || scaler_->Height() != h) {
      scaler_ = std::make_unique<SharpScaler>(w, h);
      look_rgba_.resize(static_cast<std::size_t>(w) * h);
    }
    const std::size_t pitch = static_cast<std::size_t>(w) * 3;
    if (shown) {
      scaler_->Scale(*shown);
      crt_.MakeGlow(*shown);
    } else {
      scaler_->Scale(frame);
      crt_.MakeGlow(frame);
    }
    std::uint8_t* rgb = scaler_->Frame();
    crt_.Spread(w, h, SharpScaler::Layout::kRgb);
    crt_.Apply(rgb, pitch, 0, crt_.BoxRows());
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < pixels; ++i) {
      look_rgba_[i] = 0xFF000000u | std::uint32_t{rgb[3 * i]} |
                      (std::uint32_t{rgb[3 * i + 1]} << 8) | (std::uint32_t{rgb[3 * i + 2]} << 16);
    }
    quob_web_present(look_rgba_.data(), w, h, 1);
  }

  std::unique_ptr<DisplayFrame> frame_ = std::make_unique<DisplayFrame>();
  std::array<std::uint32_t, DisplayFrame::kMaxWidth * DisplayFrame::kMaxHeight> rgba_{};
  std::array<std::int16_t,
             kAudioBatchRetraces * kSampleFramesPerRetrace * VirtualClockAudio::kChannels>
      batch_{};
  int batch_frames_ = 0;
  Look look_ = Look::kSharp;
  int box_width_ = 0;
  int box_height_ = 0;
  std::unique_ptr<SharpScaler> scaler_;
  CrtLook crt_;
  std::vector<std::uint32_t> look_rgba_;
};

PageOutput& Output() {
  static PageOutput output;
  return output;
}

// --- The capture mode and the start screen's still: a plain run on the virtual clock ----------

struct WebRun {
  bool still = false;    // no lines, no sound: only the last picture, for the start screen
  std::uint32_t to = 0;  // the last retrace written, 0 for the whole run
  std::int64_t esc_down = -1;
  std::int64_t esc_up = -1;
};

class CaptureHost : public Host {
 public:
  void Begin(const WebRun& run) {
    run_ = run;
    stop_ = false;
    stopped_at_to_ = false;
    lines_size_ = 0;
    music_ = FrameHasher();
  }

  void OnProgramStart(Pc& pc) override { ApplyKeys(pc, 0); }

  // As quob-capture does: the sound of the retrace that has just ended, the scripted keys, and
  // the hash of what the display shows now.
  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    if (!run_.still) {
      audio_.RenderRetrace(block_.data());
      music_.Update(reinterpret_cast<const std::uint8_t*>(block_.data()), sizeof block_);
    }
    ApplyKeys(pc, n);
    if (!run_.still && (run_.to == 0 || n <= run_.to)) {
      LineSpace();
      lines_size_ +=
          FormatHashLine(&lines_[lines_size_], n, HashDisplay(pc, scratch_, record_.data()));
      lines_[lines_size_++] = '\n';
    }
    if (run_.to != 0 && n >= run_.to) stop_ = stopped_at_to_ = true;
    if (n % kCaptureSliceRetraces == 0) {
      FlushLines();
      quob_web_yield();
    }
  }

  void OnConsoleOutput(std::string_view bytes) override {
    if (!run_.still) quob_web_console(bytes.data(), static_cast<int>(bytes.size()));
  }

  bool BreakRequested() override { return stop_; }
  // A run stopped after its last retrace, as asked.
  bool StoppedAtTo() const { return stopped_at_to_; }

  AudioOutput* Audio() override { return run_.still ? nullptr : &audio_; }

  void Stop() { stop_ = true; }

  // After the run: the capture's music line, or the still.
  void End(Pc& pc) {
    if (run_.still) {
      Output().Draw(pc);
      return;
    }
    LineSpace();
    lines_size_ += FormatMusicLine(&lines_[lines_size_], music_.Final());
    lines_[lines_size_++] = '\n';
    FlushLines();
  }

 private:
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

  void ApplyKeys(Pc& pc, std::uint32_t n) {
    if (run_.esc_down == n) pc.keyboard.Press(KeyboardPort::kEscapePress);
    if (run_.esc_up == n) pc.keyboard.Release(KeyboardPort::kEscapePress);
  }

  WebRun run_;
  bool stop_ = false;
  bool stopped_at_to_ = false;
  VirtualClockAudio audio_;
  FrameHasher music_;
  DisplayFrame scratch_;
  std::array<std::uint8_t, kFrameRecordMaxBytes> record_{};
  std::array<char, (kCaptureSliceRetraces + 1) * (kHashLineBytes + 1)> lines_{};
  std::size_t lines_size_ = 0;
  std::array<std::int16_t, kSampleFramesPerRetrace * VirtualClockAudio::kChannels> block_{};
};

// --- The player: the transport on the browser's clock ------------------------------------------

// The page's settings, kept from run to run: blend mode (the look is the output's).
bool g_blend = false;
// The page's animation frames: where they keep a steady beat, the display's refreshes.
FrameRefreshes g_refreshes;

// The reduce-flashing stage, before any mix.
const RgbFrame& LimitedFrame(void*, const DisplayFrame& frame) { return *WebShownPicture(frame); }

// Retrace n is due n/70 s after the clock's start at the retrace the run goes on from. Every due
// retrace runs. Where the animation frames keep a steady beat, each frame shows what the
// presentation rule gives the refresh it is shown at (host/refresh_plan.h), blended in blend
// mode; elsewhere the page waits for the next animation frame only when the program is ahead,
// and shows the newest retrace due then.
class WebPlayer : public TransportClient {
 public:
  WebPlayer(const Program& program, std::string dir, bool sound)
      : program_(program), transport_(program, std::move(dir), *this), keys_(transport_, kPageKeys),
        sound_(sound) {
    plan_.SetBlend(g_blend);
  }

  int Run(const Moment& at, bool paused) {
    TellSettings();
    return transport_.Run(at.retrace, at.keys, paused);
  }

  void Play(const Pc& pc, std::uint32_t n) override {
    if (g_refreshes.Locked()) {
      FollowRule(pc, n);
      return;
    }
    std::int64_t now = Now();
    const std::int64_t due = schedule_.DueAt(now, n);
    if (due > now) {
      Output().FlushSoundToWait();
      do {
        NextFrame();
        if (g_refreshes.Locked()) {
          FollowRule(pc, n);
          return;
        }
        now = Now();
      } while (due > now && !stop_);
    }
    if (due + RetraceNanoseconds(1) > now) Show(pc, n);
  }

  void Land(const Pc& pc, std::uint32_t n) override {
    // A seek lands on the retrace itself, never on a mix; what was kept is of another stretch.
    plan_.Forget();
    plan_.Reached(n, pc);
    Show(pc, n);
  }

  void Refresh() override {
    CatchUp();
    Tell();
  }

  void Idle() override { NextFrame(); }

  // A run ahead gives the page a turn, so that it stays responsive and its input comes in.
  void TakeInput() override {
    if (transport_.RunningAhead()) quob_web_yield();
  }

  void Sound(const TransportMix::Block& block) override {
    if (sound_) Output().QueueSound(block.data());
  }

  void Restart(std::uint32_t n) override {
    Output().DropSound();
    quob_web_sound(kSoundDrop);
    schedule_.Restart(Now(), n);
  }

  void Hold() override {
    Output().FlushSound();
    quob_web_sound(kSoundHold);
    CatchUp();
  }

  void Resume(std::uint32_t n) override {
    quob_web_sound(kSoundGoOn);
    schedule_.Restart(Now(), n);
  }

  void Act(HostAction action) override {
    if (action == HostAction::kScreenshot) {
      Screenshot();
    } else if (action == HostAction::kBlend) {
      SetBlend(!g_blend);
    } else if (action == HostAction::kLook) {
      SetLook(Output().CurrentLook() == Look::kCrt ? Look::kSharp : Look::kCrt);
    } else {
      quob_web_act(static_cast<int>(action));
    }
  }

  void SetBlend(bool on) {
    g_blend = on;
    plan_.SetBlend(on);
    TellSettings();
  }

  void SetLook(Look look) {
    Output().SetLook(look);
    Redraw();
    TellSettings();
  }

  // The picture made again (a new look, a new size of the box): at once while paused, at the
  // next refresh otherwise.
  void Redraw() {
    plan_.Redraw();
    if (transport_.Paused()) Show(g_pc, transport_.Shown());
  }

  void ConsoleOutput(std::string_view bytes) override {
    caption_.Console(transport_.Sections(), bytes);
    quob_web_console(bytes.data(), static_cast<int>(bytes.size()));
  }

  // A key put on the port while paused changes the link to the moment shown.
  void Event(std::uint32_t, std::string_view text) override {
    if (transport_.Paused() && text.starts_with("WatchKey")) Tell();
  }

  bool BreakRequested() override { return stop_; }

  void Stop() { stop_ = true; }
  Transport& Controls() { return transport_; }
  KeyRouter& Keys() { return keys_; }

  void Link(std::string& out) const { FormatMomentLink(transport_.Shown(), transport_.Keys(), out); }
  const std::string& Caption() { return caption_.At(transport_.Sections(), transport_.Shown()); }

 private:
  // Waits for the next animation frame, whose start times the display's refreshes.
  void NextFrame() {
    quob_web_next_frame();
    const double at = quob_web_frame_time();
    const bool locked = g_refreshes.Locked();
    if (at >= 0) g_refreshes.Frame(std::llround(at * 1e6));
    if (g_refreshes.Locked() != locked) TellSettings();
  }

  // The program has reached retrace n: each animation frame shows what the rule gives its
  // refresh, until a refresh needs a retrace the program has not reached.
  void FollowRule(const Pc& pc, std::uint32_t n) {
    plan_.Reached(n, pc);
    if (drawn_outside_) plan_.Redraw();
    drawn_outside_ = false;
    if (plan_.SetStage(quob_web_safe() ? &LimitedFrame : nullptr, nullptr)) plan_.Redraw();
    while (g_refreshes.Locked() && !stop_) {
      const std::int64_t now = Now();
      schedule_.DueAt(now, n);
      // The refresh a picture drawn now is first shown at, on the show's clock.
      const std::int64_t start = g_refreshes.NextRefresh(now) - schedule_.Origin();
      const RefreshPlan::Step step = plan_.Plan(start, g_refreshes.Period());
      if (step == RefreshPlan::Step::kLater) return;
      if (step == RefreshPlan::Step::kNew) ShowPlanned(start);
      Output().FlushSoundToWait();
      NextFrame();
    }
  }

  void ShowPlanned(std::int64_t start) {
    const DisplayFrame& newest = plan_.Newest();
    const bool own = plan_.PartCount() == 1 && !plan_.Staged();
    Output().Present(newest, own ? nullptr : &plan_.Shown());
    hash_ = newest.retrace == g_pc.Retraces()
                ? HashDisplay(g_pc, scratch_, record_.data())
                : HashBytes(record_.data() + 8, EncodeFrameRecord(newest, record_.data()) - 8);
    shown_ = newest.retrace;
    Tell(static_cast<double>(start) / 1e6, plan_.PartCount());
  }

  void Show(const Pc& pc, std::uint32_t n) {
    Output().Draw(pc);
    hash_ = HashDisplay(pc, scratch_, record_.data());
    shown_ = n;
    drawn_outside_ = true;
    Tell();
  }

  // A retrace that came late was run but not drawn (a newer one was due), and a blended refresh
  // shows its newest retrace mixed: once the run stops on it (a pause), it is drawn as it is.
  void CatchUp() {
    if (shown_ != transport_.Shown() || (plan_.Blend() && !drawn_outside_))
      Show(g_pc, transport_.Shown());
  }

  // The page's bar, its data-retrace and data-frame-hash follow the retrace shown; a refresh
  // of the rule's also tells its start on the show's clock and how many retraces it mixes.
  void Tell(double refresh_ms = -1, int mixed = 1) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(hash_));
    quob_web_shown(shown_, transport_.Paused() ? 1 : 0, hash, refresh_ms, mixed);
  }

  void TellSettings() {
    const double hz = g_refreshes.Locked() ? 1e9 / static_cast<double>(g_refreshes.Period()) : 0;
    quob_web_settings(g_blend ? 1 : 0, Output().CurrentLook() == Look::kCrt ? 1 : 0, hz);
  }

  // The frame shown as quob-capture's --png writes it.
  void Screenshot() {
    RenderDisplay(g_pc, scratch_);
    const std::span<const std::uint8_t> png = png_.Encode(scratch_);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%05u.png", program_.name, transport_.Shown());
    quob_web_screenshot(png.data(), static_cast<int>(png.size()), name);
  }

  const Program& program_;
  Transport transport_;
  KeyRouter keys_;
  bool sound_;
  bool stop_ = false;
  RetraceSchedule schedule_;
  RefreshPlan plan_;
  bool drawn_outside_ = false;  // the canvas holds a picture the plan did not give
  DisplayFrame scratch_;
  std::array<std::uint8_t, kFrameRecordMaxBytes> record_{};
  std::uint64_t hash_ = 0;
  std::uint32_t shown_ = 0;
  PngEncoder png_;
  ShownCaption caption_;
};

CaptureHost* g_capture = nullptr;
WebPlayer* g_player = nullptr;

// Text the page hands over (a key's names, a link), and text handed back to it: kept, with room
// for hours of keys in a link, so that the page's calls at every frame allocate nothing.
char g_text_in[1024];
std::string& TextOut() {
  static std::string text = [] {
    std::string t;
    t.reserve(1 << 20);
    return t;
  }();
  return text;
}

}  // namespace

}  // namespace quob

extern "C" {

// Runs a program on the virtual clock from the data files in dir, as fast as it goes; returns
// its exit code, or -1 for an unknown program. still: nothing but its picture at retrace `to`
// is shown (the start screen's); otherwise the --hashes lines and then the music line are passed
// to the page, with to, esc_down and esc_up as quob-capture's --to, --esc-down and --esc-up (-1
// for none), and like quob-capture 0 when it stopped at `to`.
EMSCRIPTEN_KEEPALIVE int quob_web_run(const char* name, const char* dir, int still, int to,
                                      int esc_down, int esc_up) {
  using namespace quob;
  const Program* program = FindProgram(name);
  if (!program) return -1;
  if (!g_capture) g_capture = new CaptureHost();
  WebRun run;
  run.still = still != 0;
  run.to = to > 0 ? static_cast<std::uint32_t>(to) : 0;
  run.esc_down = esc_down;
  run.esc_up = esc_up;
  g_capture->Begin(run);
  const int code = RunProgram(*g_capture, *program, dir);
  g_capture->End(g_pc);
  // Stopped after `to` as asked; for the program that was a break all the same.
  if (code == kExitCodeBreak && g_capture->StoppedAtTo()) return 0;
  return code;
}

// Ends a run on the virtual clock at its next retrace.
EMSCRIPTEN_KEEPALIVE void quob_web_stop_run() {
  if (quob::g_capture) quob::g_capture->Stop();
}

// Plays a program with the player's controls, from the moment in `link` (a fragment as
// ParseMomentLink reads it; empty: from the start), paused there when `paused`. Returns the exit
// code (0 also when the page stopped it), -1 for an unknown program, -2 for a link that is no
// moment (nothing is run then).
EMSCRIPTEN_KEEPALIVE int quob_web_play(const char* name, const char* dir, const char* link,
                                       int paused) {
  using namespace quob;
  const Program* program = FindProgram(name);
  if (!program) return -1;
  Moment at;
  if (link && *link) {
    const auto parsed = ParseMomentLink(link);
    if (!parsed) return -2;
    at = *parsed;
  }
  delete g_player;
  g_player = new WebPlayer(*program, dir, std::string_view(name) == "intro");
  const int code = g_player->Run(at, paused != 0);
  Output().FlushSound();
  return code;
}

// Ends the player's run at its next turn.
EMSCRIPTEN_KEEPALIVE void quob_web_stop_play() {
  if (quob::g_player) quob::g_player->Stop();
}

// Where the page writes the text it hands over: a key's KeyboardEvent.key and .code, each
// ended by a zero byte.
EMSCRIPTEN_KEEPALIVE char* quob_web_text_in() { return quob::g_text_in; }

// A key the page saw (its key and code in quob_web_text_in). Returns 1 when it was a control
// key (the page takes it from the browser), 2 when it went to the program, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int quob_web_key(int down, int repeat, int plain) {
  using namespace quob;
  if (!g_player) return 0;
  g_text_in[sizeof g_text_in - 1] = 0;
  const std::string_view key = g_text_in;
  const std::string_view code = g_text_in + key.size() + 1;
  const int slot = WebKeySlot(code);
  const std::uint8_t scan = WebScanCode(code);
  // Keys the PC keyboard lacks still may be controls (a "?" typed where no PC key gives it).
  const int at = slot >= 0 ? slot : KeyRouter::kSlots - 1;
  const KeyRoute route = down ? g_player->Keys().Press(WebKeyName(key), at, scan, repeat != 0,
                                                        plain != 0)
                              : g_player->Keys().Release(at, scan);
  if (route.control) return 1;
  return route.to_program ? 2 : 0;
}

// The page lost the keyboard (the tab hidden, the window left): the program's keys go up.
EMSCRIPTEN_KEEPALIVE void quob_web_keys_up() {
  if (quob::g_player) quob::g_player->Keys().ReleaseAll();
}

// A key for the program from the page's own buttons (the Skip button's Escape): a press code,
// or a release code with bit 7.
EMSCRIPTEN_KEEPALIVE void quob_web_program_key(int code) {
  if (quob::g_player) quob::g_player->Controls().PushKey(static_cast<std::uint8_t>(code));
}

// A control from the page's bar, as Control::Kind and its value.
EMSCRIPTEN_KEEPALIVE void quob_web_control(int kind, double value) {
  using namespace quob;
  if (!g_player) return;
  g_player->Controls().Push(
      Control{static_cast<Control::Kind>(kind), static_cast<std::int64_t>(value)});
}

// A host action from the page's bar, handed back (quob_web_act) in its turn.
EMSCRIPTEN_KEEPALIVE void quob_web_action(int action) {
  if (quob::g_player) quob::g_player->Controls().PushAction(static_cast<quob::HostAction>(action));
}

// The link to the moment shown: a fragment "r=N&k=...".
EMSCRIPTEN_KEEPALIVE const char* quob_web_link() {
  std::string& out = quob::TextOut();
  out.clear();
  if (quob::g_player) quob::g_player->Link(out);
  return out.c_str();
}

// How many keys have reached the port in the run so far: the link changes beyond its retrace
// only when this does.
EMSCRIPTEN_KEEPALIVE unsigned quob_web_key_count() {
  return quob::g_player ? static_cast<unsigned>(quob::g_player->Controls().Keys().size()) : 0;
}

// The caption standing at the retrace shown, in the run played (its keys' own parts), its lines
// joined by '\n'; empty with no run. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quob_web_caption() {
  return quob::g_player ? quob::g_player->Caption().c_str() : "";
}

// The parts of the run as far as known, a line "FIRST_RETRACE NAME" each.
EMSCRIPTEN_KEEPALIVE const char* quob_web_sections() {
  using namespace quob;
  std::string& out = TextOut();
  out.clear();
  if (g_player) {
    char first[16];
    for (const Timeline::Part& p : g_player->Controls().Sections().Parts()) {
      std::snprintf(first, sizeof first, "%u ", p.first_retrace);
      out.append(first).append(p.name).append("\n");
    }
  }
  return out.c_str();
}

// The page's keys, from the control table: a line "KEYS\tDOES" a row.
EMSCRIPTEN_KEEPALIVE const char* quob_web_keys_help() {
  using namespace quob;
  std::string& out = TextOut();
  out.clear();
  for (const ControlKeys& row : ControlKeyTable()) {
    const std::string keys = ControlKeysOf(row, kPageKeys);
    if (keys.empty()) continue;
    out.append(keys).append("\t").append(row.does).append("\n");
  }
  return out.c_str();
}

// How many retraces a run of the program takes without keys; 0 when it has no fixed length.
EMSCRIPTEN_KEEPALIVE unsigned quob_web_length(const char* name) {
  const quob::Program* program = quob::FindProgram(name);
  return program ? program->whole_run_retraces : 0;
}

// The retraces of the run so far.
EMSCRIPTEN_KEEPALIVE unsigned quob_web_retraces() { return quob::g_pc.Retraces(); }

// The presentation rule (host/presentation_rule.h) for one of the page's animation frames: the
// refresh starting `start_ms` into the show (retrace n due at n/70 s) and lasting `period_ms`
// (the frames' measured rate). Gives [shown, last, weight...]: the retrace a plain refresh
// shows (the oldest of a blend), the newest of a blend, and for each from the first to the last
// its share of the refresh out of 256 (at most kRefreshWeights of them; a refresh longer than
// that is a page the browser barely draws). Valid until the next call.
EMSCRIPTEN_KEEPALIVE const int* quob_web_refresh(double start_ms, double period_ms) {
  using namespace quob;
  constexpr int kRefreshWeights = 8;
  static int out[2 + kRefreshWeights];
  const RefreshMix mix = MixedRetraces(
      RefreshSpan::FromNanoseconds(std::llround(start_ms * 1e6), std::llround(period_ms * 1e6)));
  out[0] = static_cast<int>(mix.first);
  out[1] = static_cast<int>(mix.last);
  for (int k = 0; k < kRefreshWeights; ++k)
    out[2 + k] = mix.first + k <= mix.last ? static_cast<int>(mix.Share(mix.first + k, 256)) : 0;
  return out;
}

// The page's settings: blend mode, and the look (0 sharp, 1 CRT), from the next picture on;
// during a run, the keys b and l give them too.
EMSCRIPTEN_KEEPALIVE void quob_web_set_blend(int on) {
  using namespace quob;
  if (g_player) {
    g_player->SetBlend(on != 0);
  } else {
    g_blend = on != 0;
  }
}

EMSCRIPTEN_KEEPALIVE void quob_web_set_look(int crt) {
  using namespace quob;
  const Look look = crt ? Look::kCrt : Look::kSharp;
  if (g_player) {
    g_player->SetLook(look);
  } else {
    Output().SetLook(look);
  }
}

// The picture's box on the page in device pixels, where the CRT look is drawn at its own size.
EMSCRIPTEN_KEEPALIVE void quob_web_set_box(int width, int height) {
  using namespace quob;
  Output().SetBox(width, height);
  if (g_player && Output().CurrentLook() == Look::kCrt) g_player->Redraw();
}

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
