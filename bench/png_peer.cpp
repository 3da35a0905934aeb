// quob-png-peer RECORDS MODE [DIR]: the floors under --png, on as many threads as the capture's
// PNG pool has for the part timed (its encoders, or its file makers for "files"). Every frame of a
// raw record file (quob-capture --raw), and prints "SECONDS BYTES FRAMES" for the part timed
// (FRAMES: the frames encoded, or the files made):
//   libpng [DIR]  encoded by libpng (zlib level 3, rows unfiltered: what the capture wrote
//                 before), in memory, or written plainly into DIR;
//   quob          encoded by the capture's own encoder, in memory: each picture once, as the
//                 capture encodes it (a repeated picture takes the first one's file);
//   files DIR     encoded by the capture's encoder first, untimed; then only the files made, as
//                 the capture makes them (unnamed and linked under their names, or swapped in
//                 over an earlier run's files), with no encoding;
//   both DIR      the two at once, each on its own threads, with nothing handed from one to the
//                 other: what the machine gives for the two floors' work together.

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/capture/part_pool.h"
#include "host/capture/png_pool.h"
#include "host/capture/png_writer.h"
#include "host/frame_record.h"
#include "platform/display_frame.h"

namespace {

using quob::DisplayFrame;

struct Frame {
  const std::uint8_t* record;
};

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

std::size_t EncodeLibpng(const DisplayFrame& f, std::vector<std::uint8_t>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = quob::WidenComponent(f.dac[i * 3]);
    palette[i].green = quob::WidenComponent(f.dac[i * 3 + 1]);
    palette[i].blue = quob::WidenComponent(f.dac[i * 3 + 2]);
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < f.height; ++y)
    png_write_row(png, &f.pixels[static_cast<std::size_t>(y) * f.width]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

std::uint16_t Width(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[10] | record[11] << 8);
}
std::uint16_t Height(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[12] | record[13] << 8);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  const bool known = mode == "libpng" || mode == "quob" || mode == "files" || mode == "both";
  const bool needs_dir = mode == "files" || mode == "both";
  if (!known || argc > 4 || (needs_dir && argc != 4) || (mode == "quob" && argc != 3)) {
    std::fprintf(stderr,
                 "usage: quob-png-peer RECORDS libpng [DIR] | quob | files DIR | both DIR\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto* bytes =
      static_cast<const std::uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  if (bytes == MAP_FAILED) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<Frame> frames;
  volatile std::uint64_t touched = 0;
  for (std::size_t at = 0; at + 16 <= size;) {
    frames.push_back({bytes + at});
    const std::size_t width = bytes[at + 10] | bytes[at + 11] << 8;
    const std::size_t height = bytes[at + 12] | bytes[at + 13] << 8;
    // Text modes carry their cells.
    const std::size_t record = 16 + 768 + width * height + (width == 720 ? 4000 : 0);
    for (std::size_t i = 0; i < record; i += 4096) touched = touched + bytes[at + i];  // paged in
    at += record;
  }
  const auto load = [&](std::size_t i, DisplayFrame& frame) {
    const std::uint8_t* r = frames[i].record;
    frame.retrace = static_cast<std::uint32_t>(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24);
    frame.width = Width(r);
    frame.height = Height(r);
    std::memcpy(frame.dac.data(), r + 16, frame.dac.size());
    std::memcpy(frame.pixels.data(), r + 16 + 768, std::size_t{frame.width} * frame.height);
  };
  const char* dir = argc == 4 ? argv[3] : nullptr;
  const bool encodes = mode != "files";
  const bool makes_files = mode == "files" || mode == "both";
  std::atomic<bool> failed{false};

  // What the capture encodes: each picture once, however often it is shown (its pool takes a
  // repeated picture's file from the first), found before the clock starts.
  std::vector<std::size_t> to_encode;
  if (mode == "libpng") {
    for (std::size_t i = 0; i < frames.size(); ++i) to_encode.push_back(i);
  } else if (encodes) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> seen;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The width and height, the colour table and the pixels: all the file is made from.
      const std::uint8_t* r = frames[i].record;
      const std::size_t picture = 768 + std::size_t{Width(r)} * Height(r);
      std::vector<std::size_t>& same_hash =
          seen[quob::HashBytes(r + 16, picture) ^ (std::uint64_t{Width(r)} << 48 | Height(r))];
      const auto same = [&](std::size_t j) {
        const std::uint8_t* q = frames[j].record;
        return Width(q) == Width(r) && Height(q) == Height(r) &&
               std::memcmp(q + 16, r + 16, picture) == 0;
      };
      if (std::none_of(same_hash.begin(), same_hash.end(), same)) {
        same_hash.push_back(i);
        to_encode.push_back(i);
      }
    }
  }

  // For the files: every frame's PNG, made before the clock starts.
  std::vector<std::vector<std::uint8_t>> encoded;
  quob::PngDirectory directory;
  if (makes_files) {
    encoded.resize(frames.size());
    auto frame = std::make_unique<DisplayFrame>();
    quob::PngEncoder encoder;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      load(i, *frame);
      const auto png = encoder.Encode(*frame);
      encoded[i].assign(png.begin(), png.end());
    }
    std::string error;
    if (!directory.Open(dir, error)) {
      std::fprintf(stderr, "quob-png-peer: %s\n", error.c_str());
      return 1;
    }
  }

  std::atomic<std::size_t> next_file{0};
  std::atomic<std::size_t> next_encode{0};
  std::atomic<std::uint64_t> total{0};
  const auto make_files = [&] {
    quob::PngDirectory::Writer writer(directory);
    std::string error;
    for (std::size_t i; (i = next_file.fetch_add(1)) < frames.size();) {
      char name[32];
      std::snprintf(name, sizeof name, "%05zu.png", i + 1);
      if (!writer.Write(name, encoded[i], error)) failed = true;
      if (mode == "files") total += encoded[i].size();
    }
  };
  const auto encode = [&] {
    auto frame = std::make_unique<DisplayFrame>();
    quob::PngEncoder encoder;
    std::vector<std::uint8_t> out;
    for (std::size_t k; (k = next_encode.fetch_add(1)) < to_encode.size();) {
      const std::size_t i = to_encode[k];
      load(i, *frame);
      std::span<const std::uint8_t> png;
      if (mode == "libpng") {
        const std::size_t n = EncodeLibpng(*frame, out);
        png = {out.data(), n};
      } else {
        png = encoder.Encode(*frame);
      }
      if (png.empty()) failed = true;
      total += png.size();
      if (mode == "libpng" && dir) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%05zu.png", dir, i + 1);
        std::FILE* f = std::fopen(path, "wb");
        if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) failed = true;
        if (f && std::fclose(f) != 0) failed = true;
      }
    }
  };

  // The pool's encoders encode; its file makers make the files.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  if (makes_files) {
    for (unsigned t = 0; t < quob::PngPool::DefaultFileMakers(); ++t) pool.emplace_back(make_files);
  }
  if (encodes) {
    for (unsigned t = 0; t < quob::PngPool::DefaultEncoders(); ++t) pool.emplace_back(encode);
  }
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "quob-png-peer: a frame could not be encoded or written\n");
    return 1;
  }
  std::printf("%.4f %llu %zu\n", seconds, static_cast<unsigned long long>(total.load()),
              encodes ? to_encode.size() : frames.size());
  return 0;
}
