// Builds quob.2, the 320 x 50 strip under the spinning shapes: a dusk sky over a city and its
// water, with the word in front. The word and the city are ASCII art; sky, water and
// shading are made here. Output: 16,000 colour indices, rows top to bottom, no header.
//
// Colours are the third effect's ramps: 0 background, 101..112 light, 114..122 red,
// 123 black, 125..132 blue, 145..154 magenta, 155..164 yellow. The sky runs from the background
// through violet, magenta and a red glow to yellow at the horizon, with stars and two clouds.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 50;
constexpr int kHorizon = 34;  // the row of the shore line

constexpr std::uint8_t kBackground = 0;
constexpr std::uint8_t kLightFirst = 101;
constexpr std::uint8_t kBlack = 123;
constexpr std::uint8_t kBlueFirst = 125;
constexpr std::uint8_t kMagentaFirst = 145;
constexpr std::uint8_t kRedFirst = 114;
constexpr std::uint8_t kYellowFirst = 155;

using Picture = std::array<std::uint8_t, kWidth * kHeight>;

// Ordered dither thresholds, 0..15.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::vector<std::string> ReadArt(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    rows.push_back(line);
  }
  return rows;
}

// Whether pixel (u, v) of a 4 x 4 cell is inside the shape the cell's character stands for.
bool CellCovers(char c, int u, int v) {
  switch (c) {
    case '#':
      return true;
    case 'r':
      return u + v >= 3;
    case '7':
      return v >= u;
    case 'L':
      return u >= v;
    case 'J':
      return u + v <= 3;
    default:
      return false;
  }
}

// level in sixteenths, 0..16 * steps: a dithered pick among steps + 1 colours.
int Dither(int level16, int x, int y) { return (level16 + kBayer[y & 3][x & 3]) / 16; }

// The dusk from the top down: the background's maroon, violet and magenta, a red glow, then the
// yellow of the low sun along the horizon.
constexpr std::array<std::uint8_t, 17> kSkyBands = {0,   0,   145, 146, 147, 148, 149, 150, 151,
                                                    152, 153, 154, 120, 121, 122, 162, 164};

// A small hash of a position, for stars and the breaks in the clouds.
unsigned Hash(int x, int y) {
  unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

void PaintSky(Picture& p) {
  const int steps = static_cast<int>(kSkyBands.size()) - 1;
  for (int y = 0; y < kHorizon; ++y) {
    // Grows slowly at first, then faster towards the horizon.
    const int t = y * (y + kHorizon);
    const int level16 = t * 16 * steps / ((kHorizon - 1) * (2 * kHorizon - 1));
    for (int x = 0; x < kWidth; ++x) {
      const int k = std::min(Dither(level16, x, y), steps);
      std::uint8_t c = kSkyBands[static_cast<std::size_t>(k)];
      // Stars while the sky is still dark.
      if (k <= 4 && Hash(x, y) % 37 == 0)
        c = static_cast<std::uint8_t>(kLightFirst + 7 + Hash(y, x) % 5);
      p[y * kWidth + x] = c;
    }
  }
  // Two long clouds lit from below by the sun, broken here and there.
  struct Cloud {
    int row, from, to;
  };
  constexpr Cloud kClouds[] = {{12, 12, 150}, {13, 30, 120}, {19, 170, 310}, {20, 190, 290}};
  for (const Cloud& cloud : kClouds) {
    for (int x = cloud.from; x < cloud.to; ++x) {
      if (Hash(x / 6, cloud.row) % 5 == 0) continue;
      const bool edge = x - cloud.from < 6 || cloud.to - x <= 6;
      p[cloud.row * kWidth + x] =
          static_cast<std::uint8_t>(edge ? kMagentaFirst + 6 : kMagentaFirst + 9);
      if (cloud.row + 1 < kHorizon && !edge && Hash(x, cloud.row) % 3 == 0)
        p[(cloud.row + 1) * kWidth + x] = static_cast<std::uint8_t>(kRedFirst + 8);
    }
  }
}

void PaintSun(Picture& p) {
  // A low sun behind the city, cut by the bands of the haze.
  const int cx = 268;
  const int cy = kHorizon;
  const int r = 22;
  for (int y = cy - r; y < cy; ++y) {
    if (y < 0) continue;
    const int from_top = y - (cy - r);
    const int band = (kHorizon - y);
    if (band < 12 && band % 4 < (12 - band) / 4) continue;
    for (int x = cx - r; x <= cx + r; ++x) {
      const int dx = x - cx;
      const int dy = y - cy;
      if (dx * dx + dy * dy > r * r) continue;
      const int k = 9 - from_top * 9 / r;
      p[y * kWidth + x] = static_cast<std::uint8_t>(kYellowFirst + k);
    }
  }
}

void PaintCity(Picture& p, const std::vector<std::string>& art) {
  const int rows = static_cast<int>(art.size());
  const int top = kHorizon - rows * 2;
  for (int gy = 0; gy < rows; ++gy) {
    const std::string& row = art[gy];
    if (row.size() > kWidth / 4) {
      std::fprintf(stderr, "skyline row %d is wider than %d cells\n", gy, kWidth / 4);
      std::exit(1);
    }
    for (int gx = 0; gx < static_cast<int>(row.size()); ++gx) {
      const char c = row[gx];
      if (c != '#' && c != 'o') continue;
      for (int v = 0; v < 2; ++v) {
        for (int u = 0; u < 4; ++u) {
          const int x = gx * 4 + u;
          const int y = top + gy * 2 + v;
          const bool window = c == 'o' && v == 0 && (u == 1 || u == 2);
          p[y * kWidth + x] = window ? static_cast<std::uint8_t>(kYellowFirst + 8 - (gx % 3))
                                     : static_cast<std::uint8_t>(kBlueFirst + (u == 0 ? 1 : 0));
        }
      }
    }
  }
}

void PaintWater(Picture& p) {
  for (int x = 0; x < kWidth; ++x) p[kHorizon * kWidth + x] = kMagentaFirst + 9;
  for (int y = kHorizon + 1; y < kHeight; ++y) {
    const int depth = y - kHorizon;  // 1..15
    for (int x = 0; x < kWidth; ++x) {
      // Deep blue, lighter towards the viewer.
      const int k = Dither(depth * 16 * 3 / (kHeight - kHorizon), x, y);
      std::uint8_t c = static_cast<std::uint8_t>(kBlueFirst + k);
      // Ripples catching the sky: long dashes near the shore, short ones further out.
      const int period = 24 + depth * 5;
      const int length = 18 - depth;
      const int phase = (x + depth * 53 + (depth % 2) * 11) % period;
      if (length > 0 && phase < length)
        c = static_cast<std::uint8_t>(kMagentaFirst + 9 - depth / 2);
      p[y * kWidth + x] = c;
    }
  }
}

void PaintWord(Picture& p, const std::vector<std::string>& art) {
  const int rows = static_cast<int>(art.size());
  int cells = 0;
  for (const std::string& row : art) cells = std::max(cells, static_cast<int>(row.size()));
  const int w = cells * 4;
  const int h = rows * 4;
  const int x0 = (kWidth - w) / 2;
  const int y0 = 7;
  if (x0 < 3 || y0 + h + 3 > kHeight) {
    std::fprintf(stderr, "the word does not fit the strip\n");
    std::exit(1);
  }
  auto inside = [&](int x, int y) {
    const int lx = x - x0;
    const int ly = y - y0;
    if (lx < 0 || ly < 0 || lx >= w || ly >= h) return false;
    const std::string& row = art[ly / 4];
    const int gx = lx / 4;
    return gx < static_cast<int>(row.size()) && CellCovers(row[gx], lx % 4, ly % 4);
  };
  auto near = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (inside(x + dx, y + dy)) return true;
    return false;
  };
  // The shadow falls on the scene around the word, not into the counters of Q, O and B.
  std::vector<bool> outside(kWidth * kHeight, false);
  std::vector<int> stack;
  for (int x = 0; x < kWidth; ++x) stack.insert(stack.end(), {x, (kHeight - 1) * kWidth + x});
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % kWidth;
    const int y = i / kWidth;
    if (outside[i] || inside(x, y)) continue;
    outside[i] = true;
    if (x > 0) stack.push_back(i - 1);
    if (x + 1 < kWidth) stack.push_back(i + 1);
    if (y > 0) stack.push_back(i - kWidth);
    if (y + 1 < kHeight) stack.push_back(i + kWidth);
  }
  Picture out = p;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t& c = out[y * kWidth + x];
      if (inside(x, y)) {
        // Chrome: bright sky above a dark band at mid height, then rising again.
        const int ly = y - y0;
        const int half = h / 2;
        const int k = ly < half ? 11 - ly * 6 / half : (ly - half) * 9 / (h - half);
        c = static_cast<std::uint8_t>(kLightFirst + k);
      } else if (near(x, y)) {
        c = kMagentaFirst + 9;  // a thin glowing rim
      } else if (outside[y * kWidth + x] && near(x - 3, y - 3)) {
        c = kBlack;
      }
    }
  }
  p = out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WORD.txt SKYLINE.txt OUT\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> word = ReadArt(argv[1]);
  const std::vector<std::string> skyline = ReadArt(argv[2]);

  Picture p{};
  PaintSky(p);
  PaintSun(p);
  PaintCity(p, skyline);
  PaintWater(p);
  PaintWord(p, word);

  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(p.data(), 1, p.size(), f) != p.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
