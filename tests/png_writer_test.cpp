// The PNG writer behind --png and screenshots: what a decoder reads back, and files that are only
// ever seen whole, also when several writers share a directory; the pool behind --png.

#include "host/capture/png_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/png_pool.h"
#include "host/rgb_frame.h"
#include "support/png_reader.h"
#include "support/run_tool.h"

namespace quob {
namespace {

namespace fs = std::filesystem;
using testing::DecodePng;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;

std::string AsString(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A frame of the given size whose pixels and table differ everywhere from the next entry's.
std::unique_ptr<DisplayFrame> PatternFrame(std::uint16_t width, std::uint16_t height,
                                           unsigned seed) {
  auto f = std::make_unique<DisplayFrame>();
  f->width = width;
  f->height = height;
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs of one colour and noise, so the compressor meets both.
    f->pixels[i] = (i / 97) % 3 == 0 ? static_cast<std::uint8_t>(x >> 24)
                                     : static_cast<std::uint8_t>(i / 640 + seed);
  }
  for (std::size_t i = 0; i < f->dac.size(); ++i)
    f->dac[i] = static_cast<std::uint8_t>((i * 7 + seed) % 64);
  return f;
}

TEST(PngEncoder, DecodesToTheFramesPixelsAndWidenedTable) {
  struct Case {
    std::uint16_t width, height;
  };
  const Case cases[] = {{320, 200}, {720, 400}, {1, 1}, {719, 3}};
  PngEncoder encoder;  // one encoder through every case: nothing carries over between frames
  for (const Case& c : cases) {
    const auto frame = PatternFrame(c.width, c.height, c.width + c.height);
    frame->dac[0] = 63;  // widened to 255
    frame->dac[1] = 0;
    frame->dac[2] = 32;  // to 130
    const auto png = DecodePng(AsString(encoder.Encode(*frame)));
    ASSERT_TRUE(png.ok) << c.width << "x" << c.height << ": " << png.error;
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 768u);
    EXPECT_EQ(png.palette[0], 255);
    EXPECT_EQ(png.palette[1], 0);
    EXPECT_EQ(png.palette[2], 130);
    for (std::size_t i = 0; i < 768; ++i) {
      const std::uint8_t v = frame->dac[i];
      ASSERT_EQ(png.palette[i], (v << 2) | (v >> 4)) << "component " << i;
    }
    const std::vector<std::uint8_t> expected(
        frame->pixels.begin(), frame->pixels.begin() + std::size_t{c.width} * c.height);
    EXPECT_EQ(png.pixels, expected) << c.width << "x" << c.height;
  }
}

TEST(PngEncoder, SameFrameGivesTheSameBytesFromAnyEncoder) {
  const auto a = PatternFrame(320, 200, 1);
  const auto b = PatternFrame(720, 400, 2);
  PngEncoder used;
  const std::string first = AsString(used.Encode(*a));
  used.Encode(*b);
  PngEncoder fresh;
  EXPECT_EQ(AsString(used.Encode(*a)), first);
  EXPECT_EQ(AsString(fresh.Encode(*a)), first);

  // The one-call writer, as screenshots use it, writes those bytes too.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteIndexedPng(dir / "shot.png", *a, error)) << error;
  EXPECT_EQ(ReadFileBytes(dir / "shot.png"), first);
}

// The names in a directory, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Pictures shown again, at once or some frames later, and ones that differ from an earlier
// one only in a pixel or a colour: every retrace has its file, with the bytes its own frame
// encodes to, on one encoder (each repeat after its first is encoded) and on many.
TEST(PngPool, RepeatedPicturesGiveEachRetraceItsOwnFramesFile) {
  const auto a = PatternFrame(320, 200, 1);
  const auto b = PatternFrame(320, 200, 2);
  auto a_pixel = PatternFrame(320, 200, 1);
  a_pixel->pixels[63999] ^= 1;
  auto a_colour = PatternFrame(320, 200, 1);
  a_colour->dac[767] ^= 1;
  const auto text = PatternFrame(720, 400, 3);
  // The retraces each picture is shown at; 8 is skipped, as by a stretch's start.
  const std::vector<std::pair<std::uint32_t, const DisplayFrame*>> shown = {
      {1, text.get()},     {2, text.get()},      {3, a.get()},  {4, a.get()},
      {5, a.get()},        {6, b.get()},         {7, a.get()},  {9, a.get()},
      {10, a_pixel.get()}, {11, a_colour.get()}, {12, a.get()}, {13, b.get()},
      {14, b.get()},       {15, a_colour.get()}, {16, a.get()}, {17, text.get()}};
  PngEncoder reference;
  for (const unsigned encoders : {1u, 8u}) {
    TempDir dir;
    PngPool pool;
    std::string error;
    ASSERT_TRUE(pool.Open(dir.path().string(), error, encoders)) << error;
    auto frame = std::make_unique<DisplayFrame>();
    for (const auto& [retrace, picture] : shown) {
      *frame = *picture;
      frame->retrace = retrace;
      pool.Submit(*frame);
    }
    ASSERT_TRUE(pool.Finish(error)) << error;
    std::vector<std::string> expected_names;
    for (const auto& [retrace, picture] : shown) {
      char name[16];
      std::snprintf(name, sizeof name, "%05u.png", retrace);
      expected_names.push_back(name);
      EXPECT_EQ(ReadFileBytes(dir / name), AsString(reference.Encode(*picture)))
          << name << " on " << encoders << " encoders";
    }
    EXPECT_EQ(Names(dir.path()), expected_names);
  }
}

// The same for colour frames (the reduce-flashing picture), which are only run together.
TEST(PngPool, RepeatedColourFramesGiveEachRetraceItsOwnFramesFile) {
  const auto a = PatternFrame(320, 200, 4);
  const auto b = PatternFrame(320, 200, 5);
  auto rgb_a = std::make_unique<RgbFrame>();
  auto rgb_b = std::make_unique<RgbFrame>();
  ShownColours(*a, *rgb_a);
  ShownColours(*b, *rgb_b);
  const std::vector<std::pair<std::uint32_t, const RgbFrame*>> shown = {
      {1, rgb_a.get()}, {2, rgb_a.get()}, {3, rgb_b.get()}, {4, rgb_a.get()}, {6, rgb_a.get()}};
  TempDir dir;
  PngPool pool;
  std::string error;
  ASSERT_TRUE(pool.Open(dir.path().string(), error, 2, true)) << error;
  auto frame = std::make_unique<RgbFrame>();
  for (const auto& [retrace, picture] : shown) {
    *frame = *picture;
    frame->retrace = retrace;
    pool.Submit(*frame);
  }
  ASSERT_TRUE(pool.Finish(error)) << error;
  PngEncoder reference;
  std::vector<std::string> expected_names;
  for (const auto& [retrace, picture] : shown) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.png", retrace);
    expected_names.push_back(name);
    EXPECT_EQ(ReadFileBytes(dir / name), AsString(reference.Encode(*picture))) << name;
  }
  EXPECT_EQ(Names(dir.path()), expected_names);
}

class PngDirectoryTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(UnnamedOrRenamed, PngDirectoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Renamed"; });

TEST_P(PngDirectoryTest, WritesAndReplacesFilesLeavingNothingElse) {
  TempDir dir;
  PngDirectory d;
  std::string error;
  ASSERT_TRUE(d.Open(dir.path().string(), error, GetParam())) << error;
  const std::uint8_t one[] = {1, 2, 3};
  const std::uint8_t two[] = {4, 5};
  ASSERT_TRUE(d.Write("a.png", one, error)) << error;
  EXPECT_EQ(ReadFileBytes(dir / "a.png"), "\x01\x02\x03");
  // An earlier run's frame of the same name is replaced, not kept and not an error.
  ASSERT_TRUE(d.Write("a.png", two, error)) << error;
  EXPECT_EQ(ReadFileBytes(dir / "a.png"), "\x04\x05");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.png"});
}

TEST_P(PngDirectoryTest, WritersSharingTheNamesOnlyEverLeaveWholeFiles) {
  TempDir dir;
  constexpr int kWriters = 4;
  constexpr int kNames = 40;
  std::vector<std::unique_ptr<PngDirectory>> dirs;
  std::string error;
  for (int w = 0; w < kWriters; ++w) {
    dirs.push_back(std::make_unique<PngDirectory>());
    ASSERT_TRUE(dirs.back()->Open(dir.path().string(), error, GetParam())) << error;
  }
  // Each writer's file for a name is its own byte repeated, of its own length.
  auto content = [](int w) { return std::vector<std::uint8_t>(1000 + 3000 * w, 'a' + w); };
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      const auto bytes = content(w);
      for (int n = 0; n < kNames; ++n) {
        const std::string name = std::to_string(n) + ".png";
        if (!dirs[w]->Write(name.c_str(), bytes, errors[w])) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(errors[w], "") << "writer " << w;
  const auto names = Names(dir.path());
  EXPECT_EQ(names.size(), std::size_t{kNames});  // no temporary file left behind
  for (const std::string& name : names) {
    const std::string got = ReadFileBytes(dir / name);
    ASSERT_FALSE(got.empty()) << name;
    const auto whole = content(got[0] - 'a');
    EXPECT_EQ(got, std::string(whole.begin(), whole.end())) << name;
  }
}

// One writer over an earlier run's files: each name gets its new file, the earlier file swapped
// out is written over for the next name, and an earlier file that someone else still has (under
// another name, or open) keeps what it held.
TEST(PngDirectory, AWriterOverEarlierFilesLeavesOthersWhatTheyHold) {
  TempDir dir;
  constexpr int kNames = 6;
  auto name = [](int k) { return "n" + std::to_string(k) + ".png"; };
  auto write = [](const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  for (int k = 0; k < kNames; ++k) write(dir / name(k), "old " + std::to_string(k));
  fs::create_hard_link(dir / name(2), dir / "kept");
  std::FILE* reader = std::fopen((dir / name(3)).c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  fs::permissions(dir / name(4), fs::perms::owner_read | fs::perms::owner_write);
  struct stat before0 {};
  ASSERT_EQ(::stat((dir / name(0)).c_str(), &before0), 0);

  PngDirectory d;
  std::string error;
  ASSERT_TRUE(d.Open(dir.path().string(), error)) << error;
  {
    PngDirectory::Writer writer(d);
    for (int k = 0; k < kNames; ++k) {
      const std::string text = "new " + std::to_string(k);
      const std::vector<std::uint8_t> bytes(text.begin(), text.end());
      ASSERT_TRUE(writer.Write(name(k).c_str(), bytes, error)) << error;
    }
  }
  for (int k = 0; k < kNames; ++k)
    EXPECT_EQ(ReadFileBytes(dir / name(k)), "new " + std::to_string(k));
  EXPECT_EQ(ReadFileBytes(dir / "kept"), "old 2");
  char held[16] = {};
  EXPECT_EQ(std::fread(held, 1, sizeof held - 1, reader), 5u);
  EXPECT_STREQ(held, "old 3");
  std::fclose(reader);
  // The new file has a new file's permissions, like every other.
  EXPECT_EQ(fs::status(dir / name(4)).permissions(), fs::status(dir / name(5)).permissions());
  // The first name's earlier file became the second name's.
  struct stat after1 {};
  ASSERT_EQ(::stat((dir / name(1)).c_str(), &after1), 0);
  EXPECT_EQ(after1.st_ino, before0.st_ino);
  std::vector<std::string> expected{"kept"};
  for (int k = 0; k < kNames; ++k) expected.push_back(name(k));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);  // nothing of the writer's left
}

TEST(PngDirectory, ADirectoryThatCannotBeOpenedOrWrittenIsNamed) {
  TempDir dir;
  PngDirectory missing;
  std::string error;
  EXPECT_FALSE(missing.Open(dir / "none", error));
  EXPECT_EQ(error, dir / "none" + ": No such file or directory");
  PngDirectory file;
  std::FILE* f = std::fopen((dir / "plain").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(file.Open(dir / "plain", error));
  EXPECT_EQ(error, dir / "plain" + ": Not a directory");
}

// Two captures of the same stretch into one directory at the same time, onto an earlier run's
// frames: each final name holds a whole PNG, the same bytes as a capture on its own writes, and
// those show the raw records' pixels and tables.
TEST(PngCapture, TwoCapturesIntoOneDirectoryLeaveOnlyWholeFrames) {
  TempDir alone, shared, raw;
  const std::string args = "intro --dir '" QUOB_DATA_DIR "' --from 55 --to 160 --png ";
  ASSERT_EQ(
      RunCapture(args + "'" + alone.path().string() + "' --raw '" + (raw / "r") + "'").exit_code,
      0);
  ASSERT_EQ(RunCapture(args + "'" + shared.path().string() + "'").exit_code, 0);
  for (int round = 0; round < 3; ++round) {
    testing::ToolResult results[2];
    std::thread other([&] { results[1] = RunCapture(args + "'" + shared.path().string() + "'"); });
    results[0] = RunCapture(args + "'" + shared.path().string() + "'");
    other.join();
    for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  const auto names = Names(alone.path());
  ASSERT_EQ(names.size(), 106u);  // the text pause's last frames and the first effect's first
  const std::string records = ReadFileBytes(raw / "r");
  std::size_t at = 0;
  for (const std::string& name : names) {
    ASSERT_LT(at + 16, records.size());
    const std::uint32_t retrace = testing::LittleEndian32(records, at + 4);
    const std::size_t width = testing::LittleEndian16(records, at + 10);
    const std::size_t height = testing::LittleEndian16(records, at + 12);
    char expected_name[16];
    std::snprintf(expected_name, sizeof expected_name, "%05u.png", retrace);
    EXPECT_EQ(name, expected_name);
    const auto png = DecodePng(ReadFileBytes(alone / name));
    ASSERT_TRUE(png.ok) << name << ": " << png.error;
    ASSERT_EQ(png.width * png.height, width * height) << name;
    std::string widened;
    for (std::size_t i = 0; i < 768; ++i) {
      const auto v = static_cast<std::uint8_t>(records[at + 16 + i]);
      widened += static_cast<char>((v << 2) | (v >> 4));
    }
    EXPECT_EQ(std::string(png.palette.begin(), png.palette.end()), widened) << name;
    EXPECT_EQ(std::string(png.pixels.begin(), png.pixels.end()),
              records.substr(at + 16 + 768, width * height))
        << name;
    at += 16 + 768 + width * height + (width == 720 ? 4000 : 0);
  }
  EXPECT_EQ(at, records.size());
  EXPECT_EQ(Names(shared.path()), names);
  for (const std::string& name : names) {
    const std::string got = ReadFileBytes(shared / name);
    EXPECT_TRUE(DecodePng(got).ok) << name;
    EXPECT_EQ(got, ReadFileBytes(alone / name)) << name;
  }
}

}  // namespace
}  // namespace quob
