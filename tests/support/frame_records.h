#pragma once

// The frames of a capture's --raw records, for tests that compare a host's picture with them.

#include <memory>
#include <string>
#include <vector>

#include "platform/display_frame.h"
#include "run_tool.h"

namespace quob::testing {

// Each record's size, colour table and pixels, in order (frames are large: one allocation each).
inline std::vector<std::unique_ptr<DisplayFrame>> ReadFrameRecords(const std::string& path) {
  const std::string raw = ReadFileBytes(path);
  std::vector<std::unique_ptr<DisplayFrame>> frames;
  for (std::size_t at = 0; at + 16 + 768 <= raw.size();) {
    auto& frame = frames.emplace_back(std::make_unique<DisplayFrame>());
    frame->width = LittleEndian16(raw, at + 10);
    frame->height = LittleEndian16(raw, at + 12);
    frame->text = frame->width == DisplayFrame::kMaxWidth;
    raw.copy(reinterpret_cast<char*>(frame->dac.data()), frame->dac.size(), at + 16);
    const std::size_t pixels = std::size_t{frame->width} * frame->height;
    raw.copy(reinterpret_cast<char*>(frame->pixels.data()), pixels, at + 16 + 768);
    at += 16 + 768 + pixels + (frame->text ? DisplayFrame::kTextCells * 2 : 0);
  }
  return frames;
}

}  // namespace quob::testing
