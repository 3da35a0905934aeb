#include "host/capture/capture_sink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/break_signals.h"
#include "host/frame_record.h"
#include "platform/pc.h"

namespace quob {

namespace {

// Breaks that no longer end an output's wait: none while the work is under way.
std::atomic<unsigned> g_breaks_absorbed{0};

}  // namespace

bool BreakEndsOutputWait() { return BreakSignalCount() > g_breaks_absorbed.load(); }

void CaptureWorkDone() {
  if (g_breaks_absorbed.load() == 0) g_breaks_absorbed.store(std::max(1u, BreakSignalCount()));
}

std::uint32_t RetracePicture::Retrace() const { return pc_.Retraces(); }

const DisplayFrame& RetracePicture::Frame() {
  if (!rendered_) {
    RenderDisplay(pc_, frame_);
    rendered_ = true;
  }
  return frame_;
}

std::span<const std::uint8_t> RetracePicture::Record() {
  if (record_bytes_ == 0) record_bytes_ = EncodeFrameRecord(Frame(), record_);
  return {record_, record_bytes_};
}

std::array<std::span<const std::uint8_t>, 3> RetracePicture::RecordPieces() {
  if (!rendered_) {
    const ScanOut shown = DescribeScanOut(pc_);
    if (shown.pixels_in_place) {
      static_assert(sizeof header_ == kFrameRecordHeaderBytes);
      EncodeFrameRecordHeader(pc_.Retraces(), shown, header_);
      const auto& table = pc_.dac.Entries();
      return {std::span<const std::uint8_t>(header_),
              std::span<const std::uint8_t>(table.data(), table.size()),
              std::span<const std::uint8_t>(shown.pixels_in_place,
                                            std::size_t{shown.width} * shown.height)};
    }
  }
  return {Record(), {}, {}};
}

std::uint64_t RetracePicture::Hash() {
  // Without a frame or record made for another sink, the hash is taken from video memory.
  if (!rendered_) return HashDisplay(pc_, frame_, record_);
  const std::span<const std::uint8_t> record = Record();
  return HashBytes(record.data() + 8, record.size() - 8);
}

OutputFile::~OutputFile() {
  std::string ignored;
  Close(ignored);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  if (path == "-") {
    file_ = stdout;
    name_ = "standard output";
    return true;
  }
  name_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) error = Failure();
  return file_ != nullptr;
}

std::string OutputFile::Failure() const { return name_ + ": " + std::strerror(errno); }

bool OutputFile::Close(std::string& error) {
  if (!file_) return true;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok && error.empty()) error = Failure();
  if (file_ != stdout && std::fclose(file_) != 0 && ok) {
    error = Failure();
    ok = false;
  }
  file_ = nullptr;
  return ok;
}

}  // namespace quob
