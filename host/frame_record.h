#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display_frame.h"

namespace quob {

class Pc;

// The raw frame record: "QFRM", retrace, mode, flags, width, height, start, the colour table,
// the pixels and, in text modes, the 80 x 25 cells; little-endian.
inline constexpr std::size_t kFrameRecordHeaderBytes = 16;
inline constexpr std::size_t kFrameRecordMaxBytes =
    kFrameRecordHeaderBytes + 768 + DisplayFrame::kMaxWidth * DisplayFrame::kMaxHeight +
    DisplayFrame::kTextCells * 2;

// Writes the record into out (at least kFrameRecordMaxBytes); returns its size.
std::size_t EncodeFrameRecord(const DisplayFrame& frame, std::uint8_t* out);
// The record's first kFrameRecordHeaderBytes for the display as described at a retrace; the
// colour table and the pixels follow.
void EncodeFrameRecordHeader(std::uint32_t retrace, const ScanOut& shown, std::uint8_t* out);

// 64-bit hash of a byte run, for the --hashes lines; fed in pieces or at once, the same bytes
// give the same hash.
class FrameHasher {
 public:
  FrameHasher();
  void Update(const std::uint8_t* data, std::size_t size);
  std::uint64_t Final() const;

 private:
  static constexpr int kLanes = 8;
  static constexpr std::size_t kBlockBytes = 8 * kLanes;
  static void Block(std::uint64_t* lane, const std::uint8_t* p);

  std::uint64_t lane_[kLanes];
  std::uint8_t buffer_[kBlockBytes];
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size);

// The lines a capture gives its hashes in, without a line end, into out (at least
// kHashLineBytes); each returns the line's length. A retrace's: "RETRACE HASH" (the --hashes
// file), the music's: "music HASH" (quob-music-hash, the web page). HASH is 16 hex digits.
inline constexpr std::size_t kHashLineBytes = 32;
int FormatHashLine(char* out, std::uint32_t retrace, std::uint64_t hash);
int FormatMusicLine(char* out, std::uint64_t hash);

// The hash of the record of what the display shows now, without building the record where the
// picture can be read straight from video memory. scratch and record (kFrameRecordMaxBytes) are
// used otherwise.
std::uint64_t HashDisplay(const Pc& pc, DisplayFrame& scratch, std::uint8_t* record);

}  // namespace quob
