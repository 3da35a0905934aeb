#include "host/capture/capture_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "effects/spinning_shapes.h"
#include "host/access/caption_run.h"
#include "host/break_signals.h"
#include "host/capture/manifest.h"
#include "host/capture/output_target.h"
#include "host/frame_record.h"
#include "host/programs/programs.h"
#include "platform/pc.h"
#include "show/intro/show_sequence.h"

namespace quob {

namespace {

std::string StreamName(std::FILE* f) { return f == stderr ? "standard error" : "standard output"; }

std::uint32_t WholeRunRetraces(const std::string& program) {
  const Program* p = FindProgram(program);
  return p ? p->whole_run_retraces : 0;
}

}  // namespace

CaptureHost::CaptureHost(const CaptureOptions& options)
    : options_(options), frame_(std::make_unique<DisplayFrame>()), record_(kFrameRecordMaxBytes) {
  // A verification writes nothing but its verdict.
  if (options_.verify) console_ = nullptr;
}

CaptureHost::~CaptureHost() = default;

bool CaptureHost::CheckOutputs(std::string& error) {
  struct Named {
    const char* option;
    const std::string& path;
  };
  const Named files[] = {{"--raw", options_.raw},       {"--hashes", options_.hashes},
                         {"--events", options_.events}, {"--wav", options_.wav},
                         {"--video", options_.video},   {"--flashes", options_.flashes},
                         {"--captions", options_.captions},   {"--text", options_.text},
                         {"--png", options_.png_dir}};
  const std::string module = options_.dir + "/" + kModuleFileName;
  const std::string picture = options_.dir + "/" + kPictureFileName;
  const Named data[] = {{kModuleFileName, module}, {kPictureFileName, picture}};
  std::vector<std::pair<const Named*, std::string>> seen;
  for (const Named& d : data) seen.push_back({&d, OutputIdentity(ResolveOutput(d.path))});
  const std::size_t data_files = seen.size();
  std::vector<std::pair<const Named*, OutputTarget>> targets;
  for (const Named& f : files) {
    if (f.path.empty()) continue;
    // "-" is standard output but for --png, a directory.
    const bool png = &f.path == &options_.png_dir;
    const OutputTarget target = ResolveOutput(png && f.path == "-" ? "./-" : f.path);
    const std::string id = OutputIdentity(target);
    for (std::size_t i = 0; i < seen.size() && !id.empty(); ++i) {
      if (seen[i].second != id) continue;
      const std::string both = std::string(seen[i].first->option) + " and " + f.option;
      if (i < data_files) {
        error = std::string(f.option) + " " + f.path + " is the program's data file " +
                seen[i].first->path;
      } else if (target.way == OutputTarget::Way::kStandardOutput) {
        error = both + " both name standard output";
      } else {
        error = both + " name the same file, " + f.path;
      }
      return false;
    }
    seen.push_back({&f, id});
    if (!png) targets.push_back({&f, target});
  }
  for (const auto& [f, target] : targets) {
    if (!options_.png_dir.empty() && IsFrameIn(target, options_.png_dir)) {
      error = std::string(f->option) + " " + f->path + " is a frame's name in --png " +
              options_.png_dir;
      return false;
    }
  }
  for (const auto& [f, target] : targets) {
    if (!CheckOutputWritable(f->path, target, error)) {
      error = "cannot write " + error;
      return false;
    }
    // The program's console makes way for an output on standard output, under any name.
    if (target.way == OutputTarget::Way::kStandardOutput) console_ = stderr;
  }
  return true;
}

bool CaptureHost::OpenOutputs(std::string& error) {
  // Nothing is opened, made or truncated until every output has been checked.
  if (!CheckOutputs(error)) return false;
  const auto cannot_write = [&error] {
    error = "cannot write " + error;
    return false;
  };
  // No output opened here changes what a name holds: a file is replaced only when the capture
  // ends, and standard output, devices and FIFOs hold nothing to lose. So one that can't be had
  // (no descriptor left) leaves every file as it was. The first that can't be written is the
  // one named.
  std::unique_ptr<CaptureSink> raw, hashes, events, wav, png, video, flashes, captions, text;
  // The captions come from a run of their own with the same keys, made before anything else:
  // the video takes them as ffmpeg starts.
  std::string vtt;
  if (!options_.captions.empty()) {
    std::vector<CaptionKey> keys;
    for (const KeyScript& k : options_.keys) {
      switch (k.kind) {
        case KeyScript::Kind::kEscDown:
          keys.push_back({k.retrace, KeyboardPort::kEscapePress});
          break;
        case KeyScript::Kind::kEscUp:
          keys.push_back({k.retrace, KeyboardPort::kEscapePress | KeyboardPort::kReleaseBit});
          break;
        case KeyScript::Kind::kKey:
          keys.push_back({k.retrace, k.code});
          keys.push_back({k.retrace, static_cast<std::uint8_t>(k.code | KeyboardPort::kReleaseBit)});
          break;
      }
    }
    const Program* program = FindProgram(options_.program);
    vtt = FormatWebVtt(RunCaptions(*program, options_.dir, keys, options_.to), options_.from,
                       options_.to);
  }
  if (!options_.png_dir.empty() && !(png = OpenPngSink(options_.png_dir, options_.safe, error)))
    return cannot_write();
  if (!options_.video.empty()) {
    const std::uint32_t expected =
        VideoRetracesExpected(WholeRunRetraces(options_.program), options_.from, options_.to);
    // Its messages say themselves what could not be had: the file, or ffmpeg.
    video = OpenVideoSink(options_.video, options_.video_width, options_.video_height,
                          options_.video_style, expected, vtt, error);
    if (!video) return false;
  }
  if (!options_.raw.empty() && !(raw = OpenRawSink(options_.raw, error))) return cannot_write();
  if (!options_.hashes.empty() && !(hashes = OpenHashSink(options_.hashes, error)))
    return cannot_write();
  if (!options_.events.empty() && !(events = OpenEventSink(options_.events, error)))
    return cannot_write();
  if (!options_.wav.empty() && !(wav = OpenWavSink(options_.wav, error))) return cannot_write();
  std::unique_ptr<CaptureSink> verify;
  if (options_.verify) verify = OpenVerifySink(*options_.verify);
  if (!options_.flashes.empty() && !(flashes = OpenFlashSink(options_.flashes, error)))
    return cannot_write();
  if (!options_.captions.empty() && !(captions = OpenTextSink(options_.captions, vtt, error)))
    return cannot_write();
  if (!options_.text.empty() && !(text = OpenNotesTextSink(options_.text, error)))
    return cannot_write();
  if (options_.safe) limiter_ = std::make_unique<FlashLimiter>();
  // The mixer keeps a retrace's blocks until every sink has had them.
  sound_lag_ = MixerThread::kMaxUntaken - 1;
  bool mix = false;
  for (auto* sink :
       {&png, &video, &raw, &hashes, &events, &wav, &verify, &flashes, &captions, &text}) {
    if (!*sink) continue;
    if ((*sink)->TakesSound()) {
      mix = true;
      sound_lag_ = std::min(sound_lag_, (*sink)->SoundLag());
    }
    sinks_.push_back(std::move(*sink));
  }
  if (mix) mixer_ = std::make_unique<MixerThread>();
  return true;
}

AudioOutput* CaptureHost::Audio() {
  if (mixer_) return mixer_.get();
  return &unheard_;
}

void CaptureHost::GiveSound(std::uint32_t lag) {
  const std::uint32_t untaken = mixer_->Untaken();
  // Waiting for half the blocks a sink allows at once, not for each, saves a wake-up a retrace.
  if (untaken > lag) mixer_->AwaitMade(std::max(untaken - lag, (lag + 1) / 2));
  for (std::uint32_t n = mixer_->Made(); n > 0; --n) {
    // Every block was mixed before any failure, and goes to the sinks even after one, so that
    // each has the sound of every retrace the others had; only a failure to take it ends that.
    for (auto& sink : sinks_) {
      if (!sound_failed_ && !sink->Sound(mixer_->Front())) {
        sound_failed_ = true;
        Fail(sink->Error());
      }
    }
    mixer_->Pop();
  }
}

void CaptureHost::GiveAwaitedSound() {
  if (!mixer_) return;
  GiveSound(0);
  if (!error_.empty()) return;
  bool mixed = false;
  for (auto& sink : sinks_) {
    if (!sink->AwaitsSound()) continue;
    // No program code runs between the last retrace and here, so the player is as it was.
    if (!mixed) {
      mixer_->Mix(true);
      mixer_->AwaitMade(1);
    }
    mixed = true;
    if (error_.empty() && !sink->Sound(mixer_->Front())) Fail(sink->Error());
  }
  if (mixed) mixer_->Pop();
}

bool CaptureHost::Finish(std::string& error) {
  // A program that ended by itself, or at --to, has had every retrace asked for written.
  if (!broken_) CaptureWorkDone();
  GiveAwaitedSound();
  for (auto& sink : sinks_) {
    std::string sink_error;
    if (!sink->Finish(error_.empty() && !broken_, sink_error)) {
      Fail(sink_error.empty() ? "an output failed" : sink_error);
    }
    if (!sink->Note().empty()) notes_.push_back(sink->Note());
  }
  if (console_ && (std::fflush(console_) != 0 || std::ferror(console_))) {
    Fail(StreamName(console_) + ": " + std::strerror(errno));
  }
  error = error_;
  return error_.empty();
}

void CaptureHost::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  stop_requested_ = true;
}

void CaptureHost::OnProgramStart(Pc& pc) { ApplyKeys(pc, 0); }

void CaptureHost::ApplyKeys(Pc& pc, std::uint32_t retrace) {
  for (const KeyScript& k : options_.keys) {
    if (k.retrace != retrace) continue;
    switch (k.kind) {
      case KeyScript::Kind::kEscDown:
        pc.keyboard.Press(KeyboardPort::kEscapePress);
        break;
      case KeyScript::Kind::kEscUp:
        pc.keyboard.Release(KeyboardPort::kEscapePress);
        break;
      case KeyScript::Kind::kKey:
        pc.keyboard.Press(k.code);
        pc.keyboard.Release(k.code);
        break;
    }
  }
}

void CaptureHost::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  // The sample frames of the frame that has just ended. Nothing the program sees depends on the
  // mix, so without a sink that takes it there is none.
  if (mixer_ && error_.empty()) {
    mixer_->Mix(true);
    GiveSound(sound_lag_);
  }
  ApplyKeys(pc, n);
  const bool in_range = n >= options_.from && (options_.to == 0 || n <= options_.to);
  RetracePicture picture(pc, *frame_, record_.data());
  // The reduce-flashing picture runs from the first retrace whatever is written, so that a
  // retrace's picture is the same in every stretch.
  if (limiter_) picture.SetShown(&limiter_->Apply(picture.Frame()));
  if (in_range && error_.empty()) {
    for (auto& sink : sinks_) {
      if (!sink->Frame(picture)) Fail(sink->Error());
    }
  }
  if (options_.to != 0 && n >= options_.to) {
    stop_requested_ = true;
    stopped_at_to_ = true;
    CaptureWorkDone();
    // The sound of the last frame would be mixed at the next retrace, which never comes.
    GiveAwaitedSound();
  }
}

void CaptureHost::OnConsoleOutput(std::string_view bytes) {
  if (!console_) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), console_) != bytes.size()) {
    Fail(StreamName(console_) + ": " + std::strerror(errno));
  }
}

void CaptureHost::OnEvent(std::uint32_t retraces, std::string_view text) {
  for (auto& sink : sinks_) {
    if (!sink->Event(retraces, text)) Fail(sink->Error());
  }
}

bool CaptureHost::BreakRequested() {
  if (stop_requested_) return true;
  // A break signal ends the program here, before the retraces asked for are all written.
  broken_ = broken_ || BreakSignalled();
  return broken_;
}

}  // namespace quob
