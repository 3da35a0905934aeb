#include "host/transport/transport.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/keyboard.h"
#include "platform/pc.h"

namespace quob {

namespace {

constexpr std::uint32_t kLastRetrace = std::numeric_limits<std::uint32_t>::max();

bool IsSeek(const Control& c) { return c.kind != Control::Kind::kPlayPause; }

}  // namespace

Transport::Transport(const Program& program, std::string current_dir, TransportClient& client)
    : program_(program), dir_(std::move(current_dir)), client_(client) {}

int Transport::Run(std::uint32_t at, std::span<const KeyLog::Entry> keys, bool paused) {
  // Nothing of an earlier Run carries over.
  timeline_ = Timeline();
  queue_head_ = queue_size_ = 0;
  quit_ = paused_ = sound_stale_ = false;
  shown_ = furthest_shown_ = 0;
  console_through_ = -1;
  held_.fill(false);
  log_.Assign(keys);
  std::uint32_t target = std::max<std::uint32_t>(at, 1);
  log_.DropFrom(target == kLastRetrace ? target : target + 1);
  bool keep_after = true;
  land_paused_ = paused;
  for (;;) {
    if (!keep_after) {
      log_.DropFrom(target);
      timeline_.DropAfter(target);
    }
    log_.Rewind();
    running_ahead_ = true;
    target_ = target;
    searching_ = false;
    ahead_from_ = 0;
    reached_ = 0;
    console_limit_ = console_through_;
    Line(0, "WatchRun");
    int exit_code = 0;
    try {
      exit_code = RunProgram(*this, program_, dir_);
    } catch (const RunAgain& again) {
      // The run never ends: no exit procedure runs. The next run's reset lets go of what this
      // one still holds (the player) without a trace.
      mix_.DropOwed();
      target = again.target;
      keep_after = again.keep_after;
      continue;
    } catch (const QuitRun&) {
      mix_.DropOwed();
      ResetForRun(*this, program_, dir_);
      return 0;
    }
    if (running_ahead_ && !BreakRequested() && reached_ > 0) {
      // The program has ended by itself: nothing comes after this run's last retrace.
      timeline_.End();
      keep_after = true;
      if (searching_) {
        // No section after the one the search started in: back where it was.
        target = search_from_;
      } else {
        // A seek past the end lands on the last retrace the program showed.
        target = reached_;
        land_paused_ = true;
      }
      continue;
    }
    return exit_code;
  }
}

bool Transport::Enqueue(const Input& input) {
  if (queue_size_ > 0 && input.kind == Input::Kind::kControl) {
    // A seek by the same kind as the one before it adds up with it.
    Input& last =
        queue_[static_cast<std::size_t>((queue_head_ + queue_size_ - 1) % kQueueCapacity)];
    const Control::Kind kind = input.control.kind;
    if (last.kind == Input::Kind::kControl && last.control.kind == kind &&
        (kind == Control::Kind::kSeekBy || kind == Control::Kind::kStep)) {
      last.control.value += input.control.value;
      return true;
    }
  }
  if (queue_size_ == kQueueCapacity) return false;
  queue_[static_cast<std::size_t>((queue_head_ + queue_size_) % kQueueCapacity)] = input;
  ++queue_size_;
  return true;
}

bool Transport::Push(Control control) {
  Input in;
  in.kind = Input::Kind::kControl;
  in.control = control;
  return Enqueue(in);
}

bool Transport::PushKey(std::uint8_t code) {
  Input in;
  in.kind = Input::Kind::kKey;
  in.code = code;
  return Enqueue(in);
}

bool Transport::PushAction(HostAction action) {
  Input in;
  in.kind = Input::Kind::kAction;
  in.action = action;
  return Enqueue(in);
}

void Transport::OnProgramStart(Pc& pc) {
  log_.Replay(0, pc.keyboard);
  // Keys held as the watching starts reach the program before its first retrace, as in intro.
  if (shown_ == 0 && target_ <= 1) {
    client_.TakeInput();
    TakeKeys(pc);
  }
}

void Transport::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  reached_ = n;
  timeline_.Reach(n);
  if (running_ahead_) {
    mix_.Owe();
  } else {
    client_.Sound(mix_.EndRetrace());
  }
  log_.Replay(n, pc.keyboard);
  if (running_ahead_) {
    if (searching_) {
      if (n >= SeekLimit()) throw RunAgain{search_from_, true};
    } else if (n >= target_) {
      LandOn(pc);
      return;
    } else if (n >= SeekLimit()) {
      land_paused_ = true;
      LandOn(pc);
      return;
    }
    if ((n - ahead_from_) % kTurnRetraces == 0) {
      client_.TakeInput();
      if (quit_) throw QuitRun{};
    }
    return;
  }
  shown_ = n;
  furthest_shown_ = std::max(furthest_shown_, n);
  client_.Play(pc, n);
  Take(pc);
}

void Transport::LandOn(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  running_ahead_ = false;
  searching_ = false;
  shown_ = n;
  furthest_shown_ = std::max(furthest_shown_, n);
  // From here on live keys: one the log holds down that is not held now is let go.
  const std::uint8_t port = pc.keyboard.Data();
  if (port != 0 && (port & KeyboardPort::kReleaseBit) == 0 && !held_[port]) {
    pc.keyboard.Release(port);
    log_.Record(n, static_cast<std::uint8_t>(port | KeyboardPort::kReleaseBit));
  }
  if (land_paused_) paused_ = true;
  land_paused_ = false;
  client_.Land(pc, n);
  Line(n, "WatchShown");
  // The picture first, then the music it goes on with.
  mix_.MakeOwed();
  if (paused_) {
    client_.Hold();
  } else {
    client_.Restart(n);
  }
  sound_stale_ = paused_;
  client_.TakeInput();
  Take(pc);
}

void Transport::Take(Pc& pc) {
  for (;;) {
    if (quit_) throw QuitRun{};
    if (BreakRequested()) return;
    bool taken = false;
    while (queue_size_ > 0) {
      const Input in = queue_[static_cast<std::size_t>(queue_head_)];
      if (in.kind == Input::Kind::kControl && IsSeek(in.control)) {
        if (TakeSeeks()) return;
        taken = true;
        continue;
      }
      queue_head_ = (queue_head_ + 1) % kQueueCapacity;
      --queue_size_;
      switch (in.kind) {
        case Input::Kind::kKey:
          PutKey(pc, in.code);
          break;
        case Input::Kind::kAction:
          client_.Act(in.action);
          taken = true;
          break;
        case Input::Kind::kControl:
          TogglePause(pc.Retraces());
          taken = true;
          break;
      }
      if (quit_) throw QuitRun{};
    }
    // The bar shows what the controls did.
    if (taken) client_.Refresh();
    if (!paused_) return;
    client_.Idle();
  }
}

void Transport::TakeKeys(Pc& pc) {
  while (queue_size_ > 0 &&
         queue_[static_cast<std::size_t>(queue_head_)].kind == Input::Kind::kKey) {
    const std::uint8_t code = queue_[static_cast<std::size_t>(queue_head_)].code;
    queue_head_ = (queue_head_ + 1) % kQueueCapacity;
    --queue_size_;
    PutKey(pc, code);
  }
}

void Transport::PutKey(Pc& pc, std::uint8_t code) {
  const auto key = static_cast<std::uint8_t>(code & ~KeyboardPort::kReleaseBit);
  if (code & KeyboardPort::kReleaseBit) {
    held_[key] = false;
    pc.keyboard.Release(key);
  } else {
    held_[key] = true;
    pc.keyboard.Press(key);
  }
  const std::uint32_t n = pc.Retraces();
  log_.Record(n, code);
  char line[32];
  std::snprintf(line, sizeof line, "WatchKey 0x%02X", code);
  Line(n, line);
}

void Transport::TogglePause(std::uint32_t n) {
  if (paused_) {
    paused_ = false;
    if (sound_stale_) {
      client_.Restart(n);
    } else {
      client_.Resume(n);
    }
    sound_stale_ = false;
    Line(n, "WatchResume");
  } else {
    paused_ = true;
    client_.Hold();
    Line(n, "WatchPause");
  }
}

std::uint32_t Transport::SeekLimit() const {
  const std::uint64_t reach =
      std::uint64_t{timeline_.StartAtOrBefore(reached_)} + kSeekReachRetraces;
  return static_cast<std::uint32_t>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(reach, kLastRetrace), furthest_shown_));
}

bool Transport::TakeSeeks() {
  const std::int64_t limit = SeekLimit();
  std::int64_t target = shown_;
  bool at_limit = false;
  bool moved = false;
  while (queue_size_ > 0) {
    const Input& in = queue_[static_cast<std::size_t>(queue_head_)];
    if (in.kind != Input::Kind::kControl || !IsSeek(in.control)) break;
    const Control c = in.control;
    std::int64_t to = target;
    switch (c.kind) {
      case Control::Kind::kStep:
        if (paused_) to = target + c.value;
        break;
      case Control::Kind::kSeekBy:
        to = target + c.value;
        break;
      case Control::Kind::kSeekTo:
        to = c.value;
        break;
      case Control::Kind::kPreviousSection:
        to = timeline_.PreviousStart(static_cast<std::uint32_t>(target));
        break;
      case Control::Kind::kNextSection:
        if (const auto next = timeline_.NextStart(static_cast<std::uint32_t>(target))) {
          to = *next;
        } else if (timeline_.KnownThrough() < limit) {
          // Not reached yet: the run goes on ahead until the program marks one, once the seeks
          // before this one have landed.
          if (moved) return Leave(target, at_limit);
          queue_head_ = (queue_head_ + 1) % kQueueCapacity;
          --queue_size_;
          searching_ = true;
          search_from_ = shown_;
          running_ahead_ = true;
          target_ = kLastRetrace;
          ahead_from_ = shown_;
          land_paused_ = paused_;
          return true;
        }
        // Otherwise there is no later section: nothing to do.
        break;
      case Control::Kind::kPlayPause:
        break;
    }
    queue_head_ = (queue_head_ + 1) % kQueueCapacity;
    --queue_size_;
    at_limit = to > limit;
    target = std::clamp<std::int64_t>(to, 1, limit);
    moved = true;
  }
  return Leave(target, at_limit);
}

bool Transport::Leave(std::int64_t target, bool at_limit) {
  const auto t = static_cast<std::uint32_t>(target);
  if (t == shown_) return false;
  land_paused_ = paused_ || at_limit;
  if (t > shown_) {
    // Ahead: this run goes on to it unseen; the input that comes on the way waits.
    running_ahead_ = true;
    target_ = t;
    ahead_from_ = shown_;
    return true;
  }
  throw RunAgain{t, false};
}

void Transport::OnConsoleOutput(std::string_view bytes) {
  // A run again writes what the first already wrote.
  const std::int64_t now = g_pc.Retraces();
  if (now <= console_limit_) return;
  console_through_ = std::max(console_through_, now);
  client_.ConsoleOutput(bytes);
}

void Transport::OnEvent(std::uint32_t retraces, std::string_view text) {
  client_.Event(retraces, text);
}

void Transport::OnSection(std::uint32_t retraces, std::string_view name) {
  const std::uint32_t first = retraces + 1;
  timeline_.Begin(first, name);
  if (searching_ && first > search_from_) {
    searching_ = false;
    target_ = first;
  }
}

}  // namespace quob
