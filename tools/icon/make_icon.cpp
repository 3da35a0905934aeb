// Draws the program icon from the emblem of the second effect (the QUOB plaque) in that effect's
// own colours: the plaque, cropped to its outline and centred in a transparent square, resampled
// to each size asked for by area coverage.
// The smallest sizes are drawn by hand instead (assets/icon/), square and readable.
// Usage: quob-make-icon OUTDIR SIZE[=DRAWING]... (writes OUTDIR/SIZExSIZE/apps/quob.png)
//        quob-make-icon --source FILE SIZE (the window's icon as C++ source)

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// An icon drawn pixel by pixel for a size where the plaque scaled down is a blur
// (assets/icon/): colours by character, the letter's colour by row, then the rows.
bool ReadDrawing(const std::string& path, int size, std::vector<png_byte>& rgba,
                 std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::map<char, std::array<png_byte, 3>> colours;
  std::map<int, std::array<png_byte, 3>> letter;
  auto hex = [](const std::string& text, std::array<png_byte, 3>& out) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
      return false;
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<png_byte>(std::stoi(text.substr(c * 2, 2), nullptr, 16));
    return true;
  };
  rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  int y = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first, key, value;
    words >> first;
    if (first == "colour" || first == "letter") {
      words >> key >> value;
      std::array<png_byte, 3> rgb{};
      const bool ok =
          hex(value, rgb) && (first == "colour" ? key.size() == 1 && (colours[key[0]] = rgb, true)
                                                : (letter[std::stoi(key)] = rgb, true));
      if (!ok) {
        error = path + ": bad line '" + line + "'";
        return false;
      }
      continue;
    }
    if (y >= size || static_cast<int>(line.size()) != size) {
      error = path + ": the rows are not " + std::to_string(size) + " x " + std::to_string(size);
      return false;
    }
    for (int x = 0; x < size; ++x) {
      const char c = line[static_cast<std::size_t>(x)];
      if (c == '.') continue;
      const auto found = c == 'Q' ? letter.find(y) : letter.end();
      const auto colour = colours.find(c);
      if ((c == 'Q' && found == letter.end()) || (c != 'Q' && colour == colours.end())) {
        error = path + ": no colour for '" + std::string(1, c) + "' in row " + std::to_string(y);
        return false;
      }
      const std::array<png_byte, 3>& rgb = c == 'Q' ? found->second : colour->second;
      png_byte* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      std::copy(rgb.begin(), rgb.end(), px);
      px[3] = 255;
    }
    ++y;
  }
  if (y != size) {
    error = path + ": the rows are not " + std::to_string(size) + " x " + std::to_string(size);
    return false;
  }
  return true;
}

// The window's icon as C++ source: the pixels of one size, for the live window to show.
bool WriteSource(const std::string& path, int size, const std::vector<png_byte>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "// Generated by quob-make-icon: the window's icon.\n"
               "#include \"tools/icon/window_icon.h\"\n\n"
               "namespace quob {\n\n"
               "static_assert(kWindowIconSide == %d);\n\n"
               "namespace {\n\n"
               "constexpr std::uint8_t kPixels[] = {",
               size);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    std::fprintf(f, "%s%u,", i % 16 == 0 ? "\n    " : " ", rgba[i]);
  std::fprintf(f,
               "\n};\n\n"
               "}  // namespace\n\n"
               "std::span<const std::uint8_t> WindowIconRgba() { return kPixels; }\n\n"
               "}  // namespace quob\n");
  return std::fclose(f) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: quob-make-icon OUTDIR SIZE[=DRAWING]...\n       quob-make-icon --source FILE "
        "SIZE\n",
        stderr);
    return 2;
  }
  const Master master = MakeMaster();
  if (std::string(argv[1]) == "--source") {
    const int size = argc == 4 ? std::atoi(argv[3]) : 0;
    if (size < 1 || size > 256 || !WriteSource(argv[2], size, Resample(master, size))) {
      std::fprintf(stderr, "quob-make-icon: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    // SIZE, or SIZE=DRAWING for a size drawn by hand.
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    const int size = std::atoi(arg.substr(0, equals).c_str());
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "quob-make-icon: bad size '%s'\n", argv[i]);
      return 2;
    }
    std::vector<png_byte> rgba;
    if (equals == std::string::npos) {
      rgba = Resample(master, size);
    } else if (std::string error; !ReadDrawing(arg.substr(equals + 1), size, rgba, error)) {
      std::fprintf(stderr, "quob-make-icon: %s\n", error.c_str());
      return 1;
    }
    const std::string s = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / (s + "x" + s) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "quob.png").string();
    if (ec || !WritePng(path, size, rgba)) {
      std::fprintf(stderr, "quob-make-icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
