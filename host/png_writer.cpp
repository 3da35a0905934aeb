#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quob {

namespace {

struct PngFailure {};

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  throw PngFailure{};
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WriteIndexedPng(const std::string& path, const DisplayFrame& frame, std::string& error) {
  // Written beside its name and renamed when whole, so that no half-written frame ever stands
  // under a frame's name.
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok) {
    try {
      png_init_io(png, file);
      png_set_compression_level(png, 3);
      png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_PALETTE,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_color palette[256];
      for (int i = 0; i < 256; ++i) {
        // 6-bit components widened so that 63 becomes 255.
        auto widen = [](std::uint8_t v) { return static_cast<png_byte>((v << 2) | (v >> 4)); };
        palette[i].red = widen(frame.dac[i * 3]);
        palette[i].green = widen(frame.dac[i * 3 + 1]);
        palette[i].blue = widen(frame.dac[i * 3 + 2]);
      }
      png_set_PLTE(png, info, palette, 256);
      png_write_info(png, info);
      for (int y = 0; y < frame.height; ++y) {
        png_write_row(png, &frame.pixels[static_cast<std::size_t>(y) * frame.width]);
      }
      png_write_end(png, info);
    } catch (const PngFailure&) {
      ok = false;
    }
  } else {
    error = "out of memory";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (ok) error = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(partial.c_str());
  if (!ok && error.find(path) == std::string::npos) error = path + ": " + error;
  return ok;
}

}  // namespace quob
