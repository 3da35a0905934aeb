#pragma once

// quob-capture's command line: its options, its help, and the checks of what it asks for that
// come before anything is opened.

#include <string>
#include <vector>

#include "host/capture/capture_host.h"
#include "host/capture/manifest.h"

namespace quob {

struct CaptureRequest {
  CaptureOptions capture;
  bool help = false;
  bool version = false;
  bool dir_given = false;
  std::string video_option;  // the last option given that goes with --video only
  bool keys_given = false;
  bool outputs_given = false;
  bool range_given = false;
  std::string verify;  // the manifest's path
  Manifest manifest;   // read from it
};

enum class CaptureCommand {
  kRun,
  kHelp,
  kVersion,
  kRefused,      // the command line: told with the usage line after it
  kBadManifest,  // --verify's manifest cannot be read or is no manifest
};

// Reads the command line into `request` and checks it; for kRefused and kBadManifest, `error`
// says why. --verify's manifest is read here, and its keys become the run's.
CaptureCommand ReadCaptureCommand(int argc, char* const* argv, CaptureRequest& request,
                                  std::string& error);

std::string CaptureUsageLine(const std::string& command);
std::string CaptureHelp(const std::string& command);

}  // namespace quob
