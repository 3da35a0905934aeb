#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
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
  std::span<const std::uint8_t> Encode(const DisplayFrame& frame) {
    return Encode(frame.width, frame.height, frame.pixels.data(), frame.dac);
  }
  // The same for width x height indices at pixels, row after row, and their colour table.
  std::span<const std::uint8_t> Encode(std::uint16_t width, std::uint16_t height,
                                       const std::uint8_t* pixels, const Dac::Table& dac);
  // A colour frame as a 24-bit RGB PNG, each row filtered by its left neighbours.
  std::span<const std::uint8_t> Encode(const RgbFrame& frame) {
    return EncodeColours(frame.width, frame.height, frame.rgb.data());
  }
  // The same for width x height packed R, G, B at rgb, row after row.
  std::span<const std::uint8_t> EncodeColours(std::uint16_t width, std::uint16_t height,
                                              const std::uint8_t* rgb);
  // The most an encoded file of the largest frame takes, of indices or of colours.
  std::size_t MaxFileBytes(bool colours) const;

 private:
  // The file around rows_bytes of rows: its header, the palette when there is one, its data.
  std::span<const std::uint8_t> Finish(int width, int height, int colour_type,
                                       const Dac::Table* palette, std::size_t rows_bytes);

  // Grown as frames need them, on the thread that encodes: made at their largest, a pool's
  // encoders took a tenth of a PNG capture's time to start, zeroing them on the show's thread.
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

  // What one writing thread keeps from file to file. A name that already holds an earlier
  // run's file gets the new one written under a temporary name and swapped in (RENAME_EXCHANGE);
  // the earlier file, now under the temporary name, is written over for the next such name
  // instead of being freed and a new one made: replacing a file had cost half as much again as
  // making one. Only a file like one this process would make (a plain file of no other name,
  // the same owner and permissions) that no one else holds open is written over so.
  class Writer {
   public:
    explicit Writer(PngDirectory& directory) : directory_(directory) {}
    // Removes the earlier file still kept.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // As PngDirectory::Write.
    bool Write(const char* name, std::span<const std::uint8_t> bytes, std::string& error);

   private:
    friend class PngDirectory;

    bool WriteUnnamed(const char* name, std::span<const std::uint8_t> bytes, int& failure);
    bool WriteSpare(std::span<const std::uint8_t> bytes, int& failure);
    // Puts the spare, which holds the new file, at name.
    bool PlaceSpare(const char* name, int& failure);

    PngDirectory& directory_;
    char spare_[64] = {};
    bool holds_spare_ = false;  // spare_ names a file of this writer's
    std::size_t spare_bytes_ = 0;
  };

  // Opens an existing directory and tries a file in it; false with "DIR: reason" when no file
  // can be written there. Without unnamed_files every file takes the temporary name's way.
  bool Open(const std::string& dir, std::string& error, bool unnamed_files = true);
  // Writes the bytes as DIR/name, replacing a file of that name; false with "DIR/name: reason".
  bool Write(const char* name, std::span<const std::uint8_t> bytes, std::string& error);
  const std::string& Path() const { return path_; }

 private:
  bool WriteRenamed(const char* name, std::span<const std::uint8_t> bytes, int& failure);
  // Whether an earlier file may be written over in place of a new one.
  bool LikeANewFile(const struct stat& st) const;

  std::string path_;
  int fd_ = -1;
  bool unnamed_ = false;
  // What a file made here has, from the first one tried.
  unsigned new_mode_ = 0;
  unsigned new_uid_ = 0;
  unsigned new_gid_ = 0;
  std::atomic<bool> no_exchange_{false};  // the file system swaps no names
};

// Writes the frame as an indexed PNG file at path through a PngEncoder and a PngDirectory: the
// same bytes as a capture's --png frame. Returns false and fills error when it can't be written.
bool WriteIndexedPng(const std::string& path, const DisplayFrame& frame, std::string& error);

}  // namespace quob
