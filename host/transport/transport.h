#pragma once

// The transport: a program played with a video player's controls, for every host that offers
// them (quob-watch, the web page). Every retrace is as the capture makes it, so a seek forward
// runs the program ahead on the virtual clock without showing it, and a seek back runs it again
// from its start (ResetForRun) with the keys it has seen, to the target; the run left behind
// ends there, without its exit path.
//
// It has no window, no clock, no sound device and no thread. The host that drives it is its
// TransportClient: the transport calls it to show a retrace when it is due, to wait while
// paused, to queue the sound, and now and then during a long run ahead; the host hands its
// input back through Push... from inside those calls. A host that suspends the whole run at
// those calls (the page, with Asyncify) drives it as one that blocks in them does.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/transport/control_keys.h"
#include "host/transport/key_log.h"
#include "host/transport/timeline.h"
#include "host/transport/transport_mix.h"
#include "platform/host.h"
#include "runtime/runtime.h"

namespace quob {

class Pc;

class TransportClient {
 public:
  virtual ~TransportClient() = default;

  // Retrace n plays on: show it when it is due on the host's clock, then take in the input.
  virtual void Play(const Pc& pc, std::uint32_t n) = 0;
  // A seek or a step has landed on retrace n: show it now.
  virtual void Land(const Pc& pc, std::uint32_t n) = 0;
  // What the host draws over the retrace shown has changed (a control was taken): show it again.
  virtual void Refresh() {}
  // Paused: wait a little for input, taking it in; redraw when the host needs to.
  virtual void Idle() = 0;
  // Take in the input that came, without waiting: as the program starts, and every
  // kTurnRetraces of a run ahead, so that a quit or a break is taken during it.
  virtual void TakeInput() {}

  // The sound of the retrace that has just ended, as the capture mixes it, to be heard.
  virtual void Sound(const TransportMix::Block& block) { (void)block; }
  // Picture and sound go on afresh from retrace n: what was queued to be heard is dropped
  // (after a seek), and the host's clock starts at n.
  virtual void Restart(std::uint32_t n) { (void)n; }
  // Paused: the sound queued stays, unheard.
  virtual void Hold() {}
  // The sound held goes on, and the host's clock starts at retrace n.
  virtual void Resume(std::uint32_t n) { (void)n; }

  // A host action (PushAction) has come to its turn.
  virtual void Act(HostAction action) { (void)action; }
  // The program's console output, each byte once however often the program runs again.
  virtual void ConsoleOutput(std::string_view bytes) { (void)bytes; }
  // Every run's platform-visible events, and the transport's own lines: "0 WatchRun" as a run
  // starts, "N WatchKey 0xCC" for a key put on the port, "N WatchShown" when a seek or step
  // lands on retrace N, "N WatchPause" and "N WatchResume".
  virtual void Event(std::uint32_t retrace, std::string_view text) { (void)retrace, (void)text; }
  // A break (the window closed, a signal) is asked for.
  virtual bool BreakRequested() { return false; }
};

class Transport : private Host, public TransportInput {
 public:
  // A seek goes at most this far (10 minutes) past the last section start the run has
  // reached, or past the furthest retrace shown, whichever is later.
  static constexpr std::uint32_t kSeekReachRetraces = 42'000;
  // A run ahead gives the host a turn (TakeInput) this often.
  static constexpr std::uint32_t kTurnRetraces = 1'000;
  // Inputs waiting to be taken; a seek by the same kind as the one before adds up with it.
  static constexpr int kQueueCapacity = 256;

  Transport(const Program& program, std::string current_dir, TransportClient& client);

  // Plays the program from retrace `at` (1: its start) with the given keys replayed as the run
  // reaches them; those after `at` are left out, as the live keys take over there. An `at`
  // further than a seek may go lands, paused, where the seek would stop; with `paused` it
  // lands paused anyway (a link to a moment). Returns at a quit (exit code 0), a break (255)
  // or the program's end (its exit code). Each Run starts afresh: input pushed before it is
  // dropped.
  int Run(std::uint32_t at = 1, std::span<const KeyLog::Entry> keys = {}, bool paused = false);

  // The host's input, taken in the order it came; false when the queue is full.
  bool Push(Control control) override;
  // A key for the program: a press code, or a release code with the release bit.
  bool PushKey(std::uint8_t code) override;
  // A host action, handed back to the client (Act) in its turn.
  bool PushAction(HostAction action) override;
  // Ends Run with exit code 0 at the next turn, even in the middle of a run ahead.
  void Quit() override { quit_ = true; }

  // The retrace shown last.
  std::uint32_t Shown() const { return shown_; }
  bool Paused() const { return paused_; }
  // Running ahead unseen to a target.
  bool RunningAhead() const { return running_ahead_; }
  const Timeline& Sections() const { return timeline_; }
  // Every key that reached the port so far, with its retrace: Run takes it back as it is.
  std::span<const KeyLog::Entry> Keys() const { return log_.Entries(); }
  const Program& RunsProgram() const { return program_; }

 private:
  struct Input {
    enum class Kind : std::uint8_t { kControl, kKey, kAction };
    Kind kind = Kind::kControl;
    Control control;
    std::uint8_t code = 0;
    HostAction action = HostAction::kNone;
  };
  // Thrown out of the program to leave a run: to run again to a retrace, or to quit.
  struct RunAgain {
    std::uint32_t target;
    bool keep_after;  // the keys and sections after the target stay (nothing came in between)
  };
  struct QuitRun {};

  void OnProgramStart(Pc& pc) override;
  void OnRetrace(Pc& pc) override;
  void OnConsoleOutput(std::string_view bytes) override;
  void OnEvent(std::uint32_t retraces, std::string_view text) override;
  void OnSection(std::uint32_t retraces, std::string_view name) override;
  bool BreakRequested() override { return client_.BreakRequested(); }
  AudioOutput* Audio() override { return &mix_; }

  bool Enqueue(const Input& input);
  void LandOn(Pc& pc);
  // Takes what is queued, and while paused waits for more; returns to let the program run on.
  void Take(Pc& pc);
  // The keys at the head of the queue, and nothing after them.
  void TakeKeys(Pc& pc);
  void PutKey(Pc& pc, std::uint8_t code);
  void TogglePause(std::uint32_t n);
  // Takes the seeks at the head of the queue, added up; true when the run goes on ahead to
  // the target, false when it stays here (it throws RunAgain to go back).
  bool TakeSeeks();
  bool Leave(std::int64_t target, bool at_limit);
  // Where a seek may go now (kSeekReachRetraces).
  std::uint32_t SeekLimit() const;
  void Line(std::uint32_t retrace, const char* text) { client_.Event(retrace, text); }

  const Program& program_;
  std::string dir_;
  TransportClient& client_;
  TransportMix mix_;
  KeyLog log_;
  Timeline timeline_;

  // The input queue, a ring.
  std::array<Input, kQueueCapacity> queue_{};
  int queue_head_ = 0;
  int queue_size_ = 0;
  bool quit_ = false;

  // This run.
  bool running_ahead_ = false;  // to target_ without showing
  std::uint32_t target_ = 0;
  bool searching_ = false;  // running ahead for the next section after search_from_
  std::uint32_t search_from_ = 0;
  std::uint32_t ahead_from_ = 0;
  std::uint32_t reached_ = 0;  // this run's last retrace
  bool land_paused_ = false;
  bool paused_ = false;
  bool sound_stale_ = false;  // what the host holds queued does not go on from here
  std::uint32_t shown_ = 0;
  std::uint32_t furthest_shown_ = 0;
  std::int64_t console_through_ = -1;  // console output up to this retrace was written
  std::int64_t console_limit_ = -1;
  // PC keys held down now, as the live keys left them.
  std::array<bool, 128> held_{};
};

}  // namespace quob
