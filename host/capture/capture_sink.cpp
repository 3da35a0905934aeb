#include "host/capture/capture_sink.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/break_signals.h"
#include "host/capture/output_target.h"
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
  if (!file_) return;
  replacing_.Discard();
  if (file_ != stdout) std::fclose(file_);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  const OutputTarget target = ResolveOutput(path);
  name_ = path == "-" ? "standard output" : path;
  if (target.error != 0) {
    error = OutputFailure(path, target, target.error);
    return false;
  }
  if (target.way == OutputTarget::Way::kStandardOutput) {
    file_ = stdout;
    return true;
  }
  if (target.way == OutputTarget::Way::kReplaced) {
    const int fd = replacing_.Open(target.path, target.exists ? target.st.st_mode : 0);
    replaces_ = fd >= 0;
    if (replaces_ && !(file_ = ::fdopen(fd, "wb"))) {
      error = OutputFailure(path, target, errno);
      replacing_.Discard();
      ::close(fd);
      return false;
    }
    if (!replaces_ && !(target.exists && DirectoryRefusesNewFiles(errno))) {
      error = OutputFailure(path, target, errno);
      return false;
    }
  }
  if (!file_) file_ = std::fopen(target.path.c_str(), "wb");
  if (!file_) error = OutputFailure(path, target, errno);
  return file_ != nullptr;
}

std::string OutputFile::Failure() const { return name_ + ": " + std::strerror(errno); }

bool OutputFile::Close(std::string& error) {
  if (!file_) return true;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok && error.empty()) error = Failure();
  if (replaces_ && !replacing_.Commit() && ok) {
    error = name_ + ": not put in place: " + std::strerror(errno);
    ok = false;
  }
  if (file_ != stdout && std::fclose(file_) != 0 && ok) {
    error = Failure();
    ok = false;
  }
  file_ = nullptr;
  return ok;
}

}  // namespace quob
