#pragma once

// Decodes a PNG file with libpng, as any viewer would, for tests of what the capture writes.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quob::testing {

struct DecodedPng {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = -1;
  std::vector<std::uint8_t> palette;  // r, g, b per entry
  std::vector<std::uint8_t> pixels;   // row after row: an index, or R, G, B, per pixel
};

inline DecodedPng DecodePng(const std::string& bytes) {
  DecodedPng d;
  struct Input {
    const std::string* bytes;
    std::size_t at;
  } input{&bytes, 0};
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &d,
      [](png_structp p, png_const_charp message) {
        static_cast<DecodedPng*>(png_get_error_ptr(p))->error = message;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    d.ok = false;
    return d;
  }
  png_set_read_fn(png, &input, [](png_structp p, png_bytep out, png_size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(p));
    if (in->at + n > in->bytes->size()) png_error(p, "file ends early");
    in->bytes->copy(reinterpret_cast<char*>(out), n, in->at);
    in->at += n;
  });
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &d.width, &d.height, &d.bit_depth, &d.colour_type, &interlace, nullptr,
               nullptr);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) {
    for (int i = 0; i < entries; ++i) {
      d.palette.push_back(palette[i].red);
      d.palette.push_back(palette[i].green);
      d.palette.push_back(palette[i].blue);
    }
  }
  if (d.bit_depth != 8 || interlace != PNG_INTERLACE_NONE) png_error(png, "not 8-bit, progressive");
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  d.pixels.resize(row_bytes * d.height);
  for (std::uint32_t y = 0; y < d.height; ++y) png_read_row(png, &d.pixels[y * row_bytes], nullptr);
  png_read_end(png, nullptr);  // reads on to IEND, checking every chunk's CRC on the way
  png_destroy_read_struct(&png, &info, nullptr);
  d.ok = true;
  return d;
}

}  // namespace quob::testing
