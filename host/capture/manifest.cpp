#include "host/capture/manifest.h"

#include <charconv>

#include "host/capture/capture_sink.h"
#include "host/virtual_clock_audio.h"
#include "platform/timing.h"

namespace quob {

namespace {

bool ParseHash(std::string_view text, std::uint64_t& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out, 16);
  return text.size() == 16 && ec == std::errc() && p == end;
}

class VerifySink : public CaptureSink {
 public:
  explicit VerifySink(Verification& v) : v_(v) {}

  bool Frame(RetracePicture& picture) override {
    const std::uint32_t n = picture.Retrace();
    v_.retraces = n;
    const auto& expected = v_.manifest->retraces;
    if (n > expected.size() || picture.Hash() != expected[n - 1]) {
      v_.first_difference = n;
      return false;  // nothing failed: the run is over, and the verdict told at the end
    }
    return true;
  }

  bool Sound(const std::int16_t* block) override {
    v_.music.Update(reinterpret_cast<const std::uint8_t*>(block),
                    std::size_t{kSampleFramesPerRetrace} * VirtualClockAudio::kChannels * 2);
    return true;
  }

  bool Finish(bool, std::string&) override { return true; }
  bool TakesSound() const override { return true; }

 private:
  Verification& v_;
};

}  // namespace

bool ParseManifest(std::string_view text, Manifest& out, std::string& error) {
  out = {};
  std::size_t line_number = 0;
  bool music = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      error = "line " + std::to_string(line_number + 1) + " has no line end";
      return false;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++line_number;
    auto bad = [&](const std::string& what) {
      error = "line " + std::to_string(line_number) + " is not " + what;
      return false;
    };
    if (line_number == 1) {
      if (line.empty()) return bad("a command line");
      out.command = line;
      continue;
    }
    if (music) {
      error = "line " + std::to_string(line_number) + " follows the music line, which ends it";
      return false;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return bad("'N HEX' or 'music HEX'");
    const std::string_view key = line.substr(0, space);
    std::uint64_t hash = 0;
    if (!ParseHash(line.substr(space + 1), hash)) return bad("'N HEX' or 'music HEX'");
    if (key == "music") {
      out.music = hash;
      music = true;
      continue;
    }
    const std::string expected = std::to_string(out.retraces.size() + 1);
    if (key != expected) return bad("'" + expected + " HEX'");
    out.retraces.push_back(hash);
  }
  if (line_number == 0) {
    error = "it is empty";
    return false;
  }
  if (out.retraces.empty()) {
    error = "it holds no retrace";
    return false;
  }
  if (!music) {
    error = "it ends without the music line";
    return false;
  }
  return true;
}

std::unique_ptr<CaptureSink> OpenVerifySink(Verification& verification) {
  return std::make_unique<VerifySink>(verification);
}

std::string VerificationDifference(const Verification& v) {
  if (v.first_difference != 0) return "retrace " + std::to_string(v.first_difference) + " differs";
  // The run ended before the manifest's last retrace.
  if (v.retraces < v.manifest->retraces.size())
    return "retrace " + std::to_string(v.retraces + 1) + " differs";
  if (v.music.Final() != v.manifest->music) return "the music differs";
  return {};
}

}  // namespace quob
