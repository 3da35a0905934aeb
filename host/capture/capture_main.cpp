// quob-capture: runs intro or infoview headless on the virtual clock and writes what the display
// showed at every retrace.

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "host/break_signals.h"
#include "host/capture/capture_command.h"
#include "host/capture/capture_host.h"
#include "host/capture/manifest.h"
#include "host/command_line.h"
#include "host/installed_data.h"
#include "host/programs/programs.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitDiffers = 1;

// Opens the outputs, runs the program and finishes them; the exit code.
int Capture(const std::string& command, quob::CaptureRequest& request) {
  quob::CaptureOptions& options = request.capture;
  const quob::Program* program = quob::FindProgram(options.program);
  quob::Verification verification;
  if (!request.verify.empty()) {
    verification.manifest = &request.manifest;
    options.verify = &verification;
  }
  quob::CaptureHost host(options);
  std::string error;
  if (!host.OpenOutputs(error)) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
    return kExitUsage;
  }
  quob::InstallBreakSignals();
  // A reader that goes away (| head) is a write error on standard output like any other, told
  // and handled as one, not the end of the process with every other output left unfinished.
  // So is a file that reaches the file-size limit (ulimit -f): EFBIG, as a full disk gives
  // ENOSPC. ffmpeg, started by now, keeps both signals as they were.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  int exit_code = quob::RunProgram(host, *program, options.dir);
  const bool finished = host.Finish(error);
  for (const std::string& note : host.Notes())
    std::fprintf(stderr, "%s: %s\n", command.c_str(), note.c_str());
  if (!finished) {
    std::fprintf(stderr, "%s: writing failed: %s\n", command.c_str(), error.c_str());
    return kExitUsage;
  }
  // Stopped after --to as asked: the capture did what it was told. For the program that end was
  // a break all the same ("Exit 255" in the events), through its exit chain.
  if (exit_code == quob::kExitCodeBreak && host.StoppedAtTo() && !quob::BreakSignalled())
    exit_code = 0;
  // A break after the program's end still is one; the outputs it came too late to stop are whole.
  // A runtime error's number says more, and stands.
  if (exit_code == 0 && quob::BreakSignalled()) return quob::kExitCodeBreak;
  if (options.verify && !quob::BreakSignalled()) {
    const std::string difference = quob::VerificationDifference(verification);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), difference.c_str());
      return kExitDiffers;
    }
    std::printf("verified: %zu retraces and the music\n", request.manifest.retraces.size());
    return 0;
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = quob::CommandName(argc > 0 ? argv[0] : nullptr, "quob-capture");
  if (argc < 2) {
    std::fputs(quob::CaptureUsageLine(command).c_str(), stderr);
    return kExitUsage;
  }
  quob::CaptureRequest request;
  std::string error;
  switch (quob::ReadCaptureCommand(argc, argv, request, error)) {
    case quob::CaptureCommand::kHelp:
      std::fputs(quob::CaptureHelp(command).c_str(), stdout);
      return 0;
    case quob::CaptureCommand::kVersion:
      std::fputs(quob::VersionText(command).c_str(), stdout);
      return 0;
    case quob::CaptureCommand::kRefused:
      std::fprintf(stderr, "%s: %s\n%s", command.c_str(), error.c_str(),
                   quob::CaptureUsageLine(command).c_str());
      return kExitUsage;
    case quob::CaptureCommand::kBadManifest:
      std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
      return kExitUsage;
    case quob::CaptureCommand::kRun:
      break;
  }
  // QUOB_DATA_FROM_PROGRAM_DIR: share/quob as seen from where quob-capture is installed.
  if (!request.dir_given)
    request.capture.dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName);
  // Memory, threads and ffmpeg are had before the program starts, and nothing is allocated
  // while it runs: short of them, the capture says so and has put nothing in place.
  try {
    return Capture(command, request);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", command.c_str());
  } catch (const std::system_error& e) {
    // What the standard library throws when a thread can't be had.
    std::fprintf(stderr, "%s: cannot start a thread: %s\n", command.c_str(),
                 e.code().message().c_str());
  }
  return kExitUsage;
}
