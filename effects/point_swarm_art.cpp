#include "effects/point_swarm_art.h"

#include <cstdint>
#include <string_view>

namespace quob {

namespace {

// A logo picture as ASCII art: '.' is the background (0), a digit n is colour legend[n]. The
// digits mostly follow the rows, so each row of lettering takes one step of its colour ramp.
struct LogoArt {
  std::array<std::uint8_t, 10> legend;
  std::array<std::string_view, kLogoHeight> rows;
};

constexpr LogoPicture Convert(const LogoArt& art) {
  LogoPicture picture{};
  for (int r = 0; r < kLogoHeight; ++r) {
    const std::string_view row = art.rows[r];
    if (row.size() != kLogoWidth) throw "logo row must be 100 characters";
    for (int c = 0; c < kLogoWidth; ++c) {
      const char ch = row[c];
      if (ch == '.') {
        picture[r * kLogoWidth + c] = 0;
      } else if (ch >= '0' && ch <= '9') {
        picture[r * kLogoWidth + c] = art.legend[ch - '0'];
      } else {
        throw "logo art uses '.' and digits only";
      }
    }
  }
  return picture;
}

// Colour ramps of the effect's palette, brightest row first.
// clang-format off
constexpr std::array<std::uint8_t, 10> kLightRamp = {112, 111, 110, 109, 108, 107, 106, 105, 104, 103};
constexpr std::array<std::uint8_t, 10> kYellowRamp = {164, 164, 163, 162, 161, 160, 159, 158, 157, 156};
constexpr std::array<std::uint8_t, 10> kRedRamp = {113, 123, 122, 121, 120, 119, 118, 117, 116, 115};
constexpr std::array<std::uint8_t, 10> kGreenRamp = {144, 143, 142, 141, 140, 139, 138, 137, 136, 135};
constexpr std::array<std::uint8_t, 10> kMagentaRamp = {154, 153, 152, 151, 150, 149, 148, 147, 146, 145};
// Dark at the top, light at the bottom.
constexpr std::array<std::uint8_t, 10> kRisingLightRamp = {104, 105, 106, 107, 108, 109, 110, 111, 112, 112};
// clang-format on

constexpr LogoArt kCrewArt = {kLightRamp,
                              {
                                  // clang-format off
    ".......00000..0...0..00000........000...0...0...000...0000.........0000..0000...00000..0...0........",
    ".......11111..1...1..11111.......11111..1...1..11111..11111.......11111..11111..11111..1...1........",
    ".........2....2...2..2...........2...2..2...2..2...2..2...2.......2......2...2..2......2...2........",
    ".........3....3...3..3...........3...3..3...3..3...3..3..33.......3......3...3..3......3...3........",
    ".........4....44444..4444........4...4..4...4..4...4..4444........4......44444..4444...4...4........",
    ".........5....55555..5555........5...5..5...5..5...5..5555........5......5555...5555...5.5.5........",
    ".........6....6...6..6...........6.6.6..6...6..6...6..6..66.......6......6.66...6......6.6.6........",
    ".........7....7...7..7...........7..77..7...7..7...7..7...7.......7......7..7...7......7.7.7........",
    ".........8....8...8..88888.......88888..88888..88888..88888.......88888..8..88..88888..88888........",
    ".........9....9...9..99999........9999...999....999...9999.........9999..9...9..99999...9.9.........",
                                  // clang-format on
                              }};

constexpr LogoArt kPresentsArt = {kYellowRamp,
                                  {
                                      // clang-format off
    ".......................0000...0000...00000...0000..00000..0...0..00000...0000.......................",
    ".......................11111..11111..11111..11111..11111..11..1..11111..11111.......................",
    ".......................2...2..2...2..2......2......2......222.2....2....2...........................",
    ".......................3...3..3...3..3......3......3......3.3.3....3....3...........................",
    ".......................44444..44444..4444...4444...4444...4.4.4....4....4444........................",
    ".......................5555...5555...5555....5555..5555...5.5.5....5.....5555.......................",
    ".......................6......6.66...6..........6..6......6.6.6....6........6.......................",
    ".......................7......7..7...7..........7..7......7.777....7........7.......................",
    ".......................8......8..88..88888..88888..88888..8..88....8....88888.......................",
    ".......................9......9...9..99999..9999...99999..9...9....9....9999........................",
                                      // clang-format on
                                  }};

constexpr LogoArt kTitleArt = {kRedRamp,
                               {
                                   // clang-format off
    "...0000000000000000.......00000............00000.......0000000000000000.......0000000000000000000...",
    ".11111111111111111117.....11117............11117.....11111111111111111117.....11111111111111111117..",
    "11117............11117....11117............11117....11117............11117....11117...........11117.",
    "22227............22227....22227............22227....22227............22227....22227...........22227.",
    "33337............33337....33337............33337....33337............33337....3333333333333333337...",
    "33337.....3337...33337....33337............33337....33337............33337....333333333333333333337.",
    "44447......4447..44447....44447............44447....44447............44447....44447............44447",
    ".55555555555555555557......55555555555555555557......55555555555555555557.....55557............55557",
    "...6666666666666669..........6666666666666669..........6666666666666669.......666666666666666666669.",
    "............88888889..........................................................8888888888888888889...",
                                   // clang-format on
                               }};

constexpr LogoArt kIntroArt = {kGreenRamp,
                               {
                                   // clang-format off
    "...000000......000.......00........0000...000.......00...000000000000...0000000000.......00000000...",
    "..11....11.....1111......11.........11....1111......11...111111111111...11111111111.....1111111111..",
    ".22......22....22.22.....22.........22....22.22.....22........22........22.......222...222......222.",
    "33........33...33..33....33.........33....33..33....33........33........33.......333...33........33.",
    "44........44...44...44...44.........44....44...44...44........44........44444444444....44........44.",
    "555555555555...55....55..55.........55....55....55..55........55........5555555555.....55........55.",
    "666666666666...66.....66.66.........66....66.....66.66........66........66.....66......66........66.",
    "77........77...77......7777.........77....77......7777........77........77......77.....777......777.",
    "88........88...88.......888.........88....88.......888........88........88.......88.....8888888888..",
    "99........99...99........99........9999...99........99........99........99........99.....99999999...",
                                   // clang-format on
                               }};

constexpr LogoArt kYearArt = {kMagentaRamp,
                              {
                                  // clang-format off
    "............00.00...000...0000...00000.......000..0...0.........0.....000....000....0000............",
    "............11111..11111..11111..11111.......111..11..1........11....11111..11111..11111............",
    "............2.2.2..2...2..2...2..2............2...222.2.......222....2...2..2...2..2................",
    "............3.3.3..3...3..3...3..3............3...3.3.3.........3....3...3..3...3..3................",
    "............4.4.4..44444..4...4..4444.........4...4.4.4.........4....44444..44444..4444.............",
    "............5...5..55555..5...5..5555.........5...5.5.5.........5.....5555...5555..55555............",
    "............6...6..6...6..6...6..6............6...6.6.6.........6........6......6..6...6............",
    "............7...7..7...7..7...7..7............7...7.777.........7........7......7..7...7............",
    "............8...8..8...8..88888..88888.......888..8..88.......88888..88888..88888..88888............",
    "............9...9..9...9..9999...99999.......999..9...9.......99999..9999...9999....999.............",
                                  // clang-format on
                              }};

constexpr LogoArt kByArt = {kRisingLightRamp,
                            {
                                // clang-format off
    "...........0000...0...0........000...0...0...000...0000.........0000..0000...00000..0...0...........",
    "...........11111..1...1.......11111..1...1..11111..11111.......11111..11111..11111..1...1...........",
    "...........2...2..2...2.......2...2..2...2..2...2..2...2.......2......2...2..2......2...2...........",
    "...........3..33..3...3.......3...3..3...3..3...3..3..33.......3......3...3..3......3...3...........",
    "...........4444...44444.......4...4..4...4..4...4..4444........4......44444..4444...4...4...........",
    "...........5555....555........5...5..5...5..5...5..5555........5......5555...5555...5.5.5...........",
    "...........6..66....6.........6.6.6..6...6..6...6..6..66.......6......6.66...6......6.6.6...........",
    "...........7...7....7.........7..77..7...7..7...7..7...7.......7......7..7...7......7.7.7...........",
    "...........88888....8.........88888..88888..88888..88888.......88888..8..88..88888..88888...........",
    "...........9999.....9..........9999...999....999...9999.........9999..9...9..99999...9.9............",
                                // clang-format on
                            }};

// The strip pictures: a ball and a ring in front of a faint grid, lit from the upper left, made
// by a small ray caster at compile time. The grid makes the wobble readable at the edges.

constexpr double Sqrt(double x) {
  if (x <= 0) return 0;
  // Halving the exponent gives a start within a few per cent; Newton steps do the rest. The
  // builtin, because not every standard library we build with has std::bit_cast.
  double r = __builtin_bit_cast(
      double, (__builtin_bit_cast(std::uint64_t, x) >> 1) + 0x1FF8000000000000ull);
  for (int i = 0; i < 6; ++i) r = 0.5 * (r + x / r);
  return r;
}

struct Vec {
  double x, y, z;
};

constexpr Vec Normalised(Vec v) {
  const double n = Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}

constexpr Vec kLight = Normalised({-0.45, -0.6, 0.66});

// Brightness 0..1 of a surface with normal n, seen from straight in front.
constexpr double Lit(Vec n) {
  double diffuse = n.x * kLight.x + n.y * kLight.y + n.z * kLight.z;
  if (diffuse < 0) diffuse = 0;
  const double reflected_z = 2 * diffuse * n.z - kLight.z;
  double highlight = 0;
  if (reflected_z > 0) {
    highlight = reflected_z;
    for (int i = 0; i < 5; ++i) highlight *= highlight;  // ^32
  }
  const double v = 0.08 + 0.74 * diffuse + 0.45 * highlight;
  return v > 1 ? 1 : v;
}

// Shown area: x 1..61, y 1..56 (column g covers g..g+1, strip row k covers k..k+1).
constexpr double kCentreX = 31.0;
constexpr double kCentreY = 28.5;

constexpr double Background(double x, double y, double shadow_radius) {
  double v = 0.05 + 0.10 * (y - 1) / 55;
  const double gx = x - 1 - 6 * static_cast<int>((x - 1) / 6);
  const double gy = y - 1 - 6 * static_cast<int>((y - 1) / 6);
  if (gx < 1 || gy < 1) v += 0.06;
  // A soft shadow below and right of the object.
  const double dx = x - (kCentreX + 4), dy = y - (kCentreY + 5);
  const double d = Sqrt(dx * dx + dy * dy);
  if (d < shadow_radius + 3) {
    double depth = (shadow_radius + 3 - d) / 6;
    if (depth > 1) depth = 1;
    v *= 1 - 0.7 * depth;
  }
  return v;
}

constexpr double kBallRadius = 24;

constexpr double Ball(double x, double y) {
  const double nx = (x - kCentreX) / kBallRadius, ny = (y - kCentreY) / kBallRadius;
  const double rr = nx * nx + ny * ny;
  if (rr >= 1) return Background(x, y, kBallRadius);
  return Lit({nx, ny, Sqrt(1 - rr)});
}

constexpr double kRingRadius = 16;  // centre of the tube
constexpr double kTubeRadius = 8;

constexpr double Ring(double x, double y) {
  const double dx = x - kCentreX, dy = y - kCentreY;
  const double rho = Sqrt(dx * dx + dy * dy);
  const double q = (rho - kRingRadius) / kTubeRadius;
  if (q <= -1 || q >= 1 || rho == 0) return Background(x, y, kRingRadius + kTubeRadius);
  return Lit({q * dx / rho, q * dy / rho, Sqrt(1 - q * q)});
}

constexpr int kSubsamples = 4;
constexpr int kDarkest = 181;
constexpr int kGreySteps = 56;  // up to 237

template <typename Surface>
constexpr StripPicture Render(Surface surface) {
  StripPicture picture{};
  for (auto& v : picture) v = kDarkest;
  for (int k = 1; k <= 55; ++k) {
    for (int g = 1; g <= 60; ++g) {
      double sum = 0;
      for (int sy = 0; sy < kSubsamples; ++sy) {
        for (int sx = 0; sx < kSubsamples; ++sx) {
          sum += surface(g + (sx + 0.5) / kSubsamples, k + (sy + 0.5) / kSubsamples);
        }
      }
      const double v = sum / (kSubsamples * kSubsamples);
      picture[g + 60 * k] =
          static_cast<std::uint8_t>(kDarkest + static_cast<int>(v * kGreySteps + 0.5));
    }
  }
  return picture;
}

}  // namespace

constinit const std::array<LogoPair, 3> LogoPairs = {{
    {Convert(kCrewArt), Convert(kPresentsArt)},
    {Convert(kTitleArt), Convert(kIntroArt)},
    {Convert(kYearArt), Convert(kByArt)},
}};

constinit const std::array<StripPicture, 2> StripPictures = {
    Render(Ball),
    Render(Ring),
};

}  // namespace quob
