#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/rgb_frame.h"
#include "platform/display_frame.h"

struct libdeflate_compressor;

namespace quob {

// Encodes frames as indexed 8-bit PNGs at their native size: the colour table as the palette
// (6-bit components widened so that 63 becomes 255), rows unfiltered. The compressor and the
// buffers are kept from frame to frame, so keep one encoder for each thread that encodes. The
// same frame always gives the same bytes.
class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The whole file; valid until the next call. Empty when the compressor could not be had.
  std::span<const std::uint8_t> Encode(const DisplayFrame& frame);
  // A colour frame as a 24-bit RGB PNG, each row filtered by its left neighbours.
  std::span<const std::uint8_t> Encode(const RgbFrame& frame);

 private:
  // The file around rows_bytes of rows: its header, the palette when there is one, its data.
  std::span<const std::uint8_t> Finish(int width, int height, int colour_type,
                                       const Dac::Table* palette, std::size_t rows_bytes);

  libdeflate_compressor* compressor_;
  std::vector<std::uint8_t> rows_;  // each row behind its filter byte
  std::vector<std::uint8_t> file_;
};

// A directory that files are written into whole: a name only ever holds a complete file, never
// one still being written, whatever else writes into the same directory at the same time. A file
// is written unnamed (O_TMPFILE) and linked under its name when complete; where the file system
// has no unnamed files, it is written under a temporary name of this process's own and renamed.
// Write may be called from several threads at once.
class PngDirectory {
 public:
  PngDirectory() = default;
  ~PngDirectory();
  PngDirectory(const PngDirectory&) = delete;
  PngDirectory& operator=(const PngDirectory&) = delete;

  // Opens an existing directory and tries a file in it; false with "DIR: reason" when no file
  // can be written there. Without unnamed_files every file takes the temporary name's way.
  bool Open(const std::string& dir, std::string& error, bool unnamed_files = true);
  // Writes the bytes as DIR/name, replacing a file of that name; false with "DIR/name: reason".
  bool Write(const char* name, std::span<const std::uint8_t> bytes, std::string& error);
  const std::string& Path() const { return path_; }

 private:
  bool WriteUnnamed(const char* name, std::span<const std::uint8_t> bytes, int& failure);
  bool WriteRenamed(const char* name, std::span<const std::uint8_t> bytes, int& failure);
  std::string path_;
  int fd_ = -1;
  bool unnamed_ = false;
};

// Writes the frame as an indexed PNG file at path through a PngEncoder and a PngDirectory: the
// same bytes as a capture's --png frame. Returns false and fills error when it can't be written.
bool WriteIndexedPng(const std::string& path, const DisplayFrame& frame, std::string& error);

}  // namespace quob
