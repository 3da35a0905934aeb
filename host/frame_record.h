#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display_frame.h"

namespace quob {

// The raw frame record: "QFRM", retrace, mode, flags, width, height, start, the colour table,
// the pixels and, in text modes, the 80 x 25 cells; little-endian.
inline constexpr std::size_t kFrameRecordHeaderBytes = 16;
inline constexpr std::size_t kFrameRecordMaxBytes =
    kFrameRecordHeaderBytes + 768 + DisplayFrame::kMaxWidth * DisplayFrame::kMaxHeight +
    DisplayFrame::kTextCells * 2;

// Writes the record into out (at least kFrameRecordMaxBytes); returns its size.
std::size_t EncodeFrameRecord(const DisplayFrame& frame, std::uint8_t* out);

// 64-bit hash of a byte run, for the --hashes lines.
std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size);

}  // namespace quob
