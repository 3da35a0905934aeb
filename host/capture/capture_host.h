#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/access/flash_limiter.h"
#include "host/capture/capture_sink.h"
#include "host/capture/video_export.h"
#include "host/mixer_thread.h"
#include "host/virtual_clock_audio.h"
#include "platform/display_frame.h"
#include "platform/host.h"

namespace quob {

struct KeyScript {
  enum class Kind { kEscDown, kEscUp, kKey };
  std::uint32_t retrace;
  Kind kind;
  // kKey: the key's set-1 press code, pressed and released at once.
  std::uint8_t code = kSpaceScanCode;

  static constexpr std::uint8_t kSpaceScanCode = 0x39;
};

struct Verification;

struct CaptureOptions {
  std::string program;
  std::string dir = ".";
  std::uint32_t from = 1;
  std::uint32_t to = 0;  // 0: until the program ends
  std::string raw;       // "-" for standard output, as for the hashes and the events
  std::string png_dir;
  std::string hashes;
  std::string events;
  std::string wav;       // the music as mixed: 16-bit PCM stereo at 44,100 Hz from program start
  std::string video;     // .mkv or .mp4, through ffmpeg
  std::string flashes;   // the flash map
  std::string captions;  // WebVTT
  std::string text;      // infoview's notes as text
  bool safe = false;     // --png, --video and --flashes take the reduce-flashing picture
  int video_width = kVideoDefaultWidth;
  int video_height = kVideoDefaultHeight;
  VideoStyle video_style;  // --fps, --blend, --look
  std::vector<KeyScript> keys;
  // Compares the run with a manifest (host/capture/manifest.h); the console is not written.
  Verification* verify = nullptr;
};

// Runs a program headless on the virtual clock, as fast as it goes, and hands every retrace,
// its sound and the program's events to the outputs asked for (capture_sink.h).
class CaptureHost : public Host {
 public:
  explicit CaptureHost(const CaptureOptions& options);
  ~CaptureHost() override;

  // Opens the outputs; false with a one-line message when one can't be written.
  bool OpenOutputs(std::string& error);
  // Flushes and closes the outputs; false with a message when something failed on the way.
  bool Finish(std::string& error);

  void OnProgramStart(Pc& pc) override;
  void OnRetrace(Pc& pc) override;
  void OnConsoleOutput(std::string_view bytes) override;
  void OnEvent(std::uint32_t retraces, std::string_view text) override;
  bool BreakRequested() override;
  AudioOutput* Audio() override;

  bool Failed() const { return !error_.empty(); }
  // A break signal ended the program before its end or --to.
  bool Broken() const { return broken_; }
  // The program was stopped after the last retrace asked for (--to), as the capture is asked to.
  bool StoppedAtTo() const { return stopped_at_to_; }
  // After Finish: what the outputs have to tell though nothing failed, one line each.
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  // Refuses two outputs naming one file, an output naming one of the program's data files or a
  // frame of --png, and an output that can't be written, before anything is opened.
  bool CheckOutputs(std::string& error);
  void ApplyKeys(Pc& pc, std::uint32_t retrace);
  void Fail(const std::string& message);
  // The sound mixed so far to the sinks that take it: every block once lag or fewer are left
  // to come.
  void GiveSound(std::uint32_t lag);
  // Every block mixed, then the sound of the frame shown last for the sinks still waiting for it.
  void GiveAwaitedSound();

  CaptureOptions options_;
  // In the order they finish: the ones that work in the background first.
  std::vector<std::unique_ptr<CaptureSink>> sinks_;
  std::FILE* console_ = stdout;
  bool stop_requested_ = false;
  bool broken_ = false;
  bool stopped_at_to_ = false;
  std::string error_;
  std::vector<std::string> notes_;
  std::unique_ptr<DisplayFrame> frame_;
  std::unique_ptr<FlashLimiter> limiter_;  // with --safe
  std::vector<std::uint8_t> record_;
  // With a sink that takes the sound, it is mixed beside the program; without one the player
  // plays to an output that is never pulled.
  std::unique_ptr<MixerThread> mixer_;
  std::uint32_t sound_lag_ = 0;  // the least any sink that takes the sound allows
  bool sound_failed_ = false;    // a sink failed to take a block: no more are given
  VirtualClockAudio unheard_;
};

}  // namespace quob
