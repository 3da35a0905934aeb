// Draws the program icon from the emblem of the second effect (the QUOB plaque) in that effect's
// own colours: the plaque, cropped to its outline and centred in a transparent square, resampled
// to each size asked for by area coverage.
// Usage: quob-make-icon OUTDIR SIZE... (writes OUTDIR/SIZExSIZE/apps/quob.png)

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/zoom_trail.h"
#include "effects/zoom_trail_art.h"
#include "platform/pc.h"

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

// The emblem, cropped to its outline and centred in a square, in premultiplied colours.
struct Master {
  int side = 0;
  std::vector<Rgba> pixels;
};

Master MakeMaster() {
  using quob::kPastePictureHeight;
  using quob::kPastePictureWidth;
  quob::SetPicturePalette();
  const auto& table = quob::g_pc.dac.Entries();
  int left = kPastePictureWidth, right = -1, top = kPastePictureHeight, bottom = -1;
  for (int y = 0; y < kPastePictureHeight; ++y) {
    for (int x = 0; x < kPastePictureWidth; ++x) {
      if (quob::PastePicture[y * kPastePictureWidth + x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  const int width = right - left + 1, height = bottom - top + 1;
  Master m;
  m.side = std::max(width, height);
  m.pixels.resize(static_cast<std::size_t>(m.side) * m.side);
  const int dx = (m.side - width) / 2 - left, dy = (m.side - height) / 2 - top;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const std::uint8_t index = quob::PastePicture[y * kPastePictureWidth + x];
      if (index == 0) continue;
      // At the 8-bit levels every host shows the table with.
      auto component = [&](int c) { return quob::WidenComponent(table[index * 3 + c]) / 255.0; };
      m.pixels[(y + dy) * m.side + x + dx] = {component(0), component(1), component(2), 1.0};
    }
  }
  return m;
}

// How much of source cell [i, i + 1) the destination cell [j, j + 1) covers, in source units.
double Overlap(int i, int j, double scale) {
  const double lo = std::max<double>(i, j * scale), hi = std::min<double>(i + 1, (j + 1) * scale);
  return std::max(0.0, hi - lo);
}

std::vector<png_byte> Resample(const Master& m, int size) {
  const double scale = static_cast<double>(m.side) / size;
  std::vector<png_byte> out(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgba sum;
      double weight = 0;
      const int y0 = static_cast<int>(y * scale), y1 = std::min(m.side - 1, int((y + 1) * scale));
      const int x0 = static_cast<int>(x * scale), x1 = std::min(m.side - 1, int((x + 1) * scale));
      for (int sy = y0; sy <= y1; ++sy) {
        for (int sx = x0; sx <= x1; ++sx) {
          const double w = Overlap(sy, y, scale) * Overlap(sx, x, scale);
          const Rgba& p = m.pixels[sy * m.side + sx];
          sum.r += w * p.r;
          sum.g += w * p.g;
          sum.b += w * p.b;
          sum.a += w * p.a;
          weight += w;
        }
      }
      png_byte* px = &out[(static_cast<std::size_t>(y) * size + x) * 4];
      const double a = weight > 0 ? sum.a / weight : 0;
      auto level = [](double v) {
        return static_cast<png_byte>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
      };
      if (a > 0) {
        px[0] = level(sum.r / sum.a);
        px[1] = level(sum.g / sum.a);
        px[2] = level(sum.b / sum.a);
      }
      px[3] = level(a);
    }
  }
  return out;
}

bool WritePng(const std::string& path, int size, const std::vector<png_byte>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
      png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: quob-make-icon OUTDIR SIZE...\n", stderr);
    return 2;
  }
  const Master master = MakeMaster();
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "quob-make-icon: bad size '%s'\n", argv[i]);
      return 2;
    }
    const std::string s = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / (s + "x" + s) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "quob.png").string();
    if (ec || !WritePng(path, size, Resample(master, size))) {
      std::fprintf(stderr, "quob-make-icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
