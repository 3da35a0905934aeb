// --wav: the music as mixed, 16-bit PCM stereo at the mixing rate from program start. The
// header is written with no length first and again with the final one at the end.

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/capture/capture_sink.h"
#include "host/capture/wav_header.h"
#include "host/virtual_clock_audio.h"

namespace quob {

namespace {

constexpr std::uint64_t kBytesPerSampleFrame = VirtualClockAudio::kChannels * 2;

std::array<std::uint8_t, kWavHeaderBytes> Header(std::uint64_t sample_frames) {
  return WavHeader(WavSamples::kPcm16, VirtualClockAudio::kChannels, kMixRateHz,
                   std::min(sample_frames * kBytesPerSampleFrame, kWavMaxDataBytes));
}

class WavSink : public FileSink {
 public:
  bool Open(const std::string& path, std::string& error) {
    if (!FileSink::Open(path, error)) return false;
    // A write a megabyte at a time, not every four kilobytes: at 2.5 KB a retrace the writes
    // were a fifth of the capture's own thread. Standard output, which outlives the sink, keeps
    // its own buffer.
    if (file_.Get() != stdout) std::setvbuf(file_.Get(), buffer_.get(), _IOFBF, kBufferBytes);
    const auto header = Header(0);
    if (std::fwrite(header.data(), 1, header.size(), file_.Get()) != header.size()) {
      error = file_.Failure();
      return false;
    }
    path_ = path;
    return true;
  }

  bool TakesSound() const override { return true; }

  bool Sound(const std::int16_t* block) override {
    if ((sample_frames_ + kSampleFramesPerRetrace) * kBytesPerSampleFrame > kWavMaxDataBytes) {
      return Fail(path_ + ": too long for a WAV file");
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes_.data(), block, bytes_.size());
    } else {
      for (std::size_t i = 0; i < bytes_.size() / 2; ++i) {
        const auto sample = static_cast<std::uint16_t>(block[i]);
        bytes_[i * 2] = static_cast<std::uint8_t>(sample);
        bytes_[i * 2 + 1] = static_cast<std::uint8_t>(sample >> 8);
      }
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_.Get()) != bytes_.size()) {
      return Fail(file_.Failure());
    }
    sample_frames_ += kSampleFramesPerRetrace;
    return true;
  }

  bool Finish(bool, std::string& error) override {
    // The header again, with the final sizes.
    const auto header = Header(sample_frames_);
    bool ok = std::fseek(file_.Get(), 0, SEEK_SET) == 0 &&
              std::fwrite(header.data(), 1, header.size(), file_.Get()) == header.size();
    if (!ok) error = file_.Failure();
    return file_.Close(error) && ok;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  std::unique_ptr<char[]> buffer_{new char[kBufferBytes]};  // not zeroed
  std::string path_;
  std::uint64_t sample_frames_ = 0;
  std::array<std::uint8_t, std::size_t{kSampleFramesPerRetrace} * kBytesPerSampleFrame> bytes_{};
};

}  // namespace

std::unique_ptr<CaptureSink> OpenWavSink(const std::string& path, std::string& error) {
  return OpenedSink<WavSink>(path, error);
}

}  // namespace quob
