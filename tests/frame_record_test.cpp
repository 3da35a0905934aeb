#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_record.h"
#include "host/programs/programs.h"
#include "support/test_host.h"

namespace quob {
namespace {

TEST(FrameHasher, PiecesHashLikeTheWhole) {
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  const std::uint64_t whole = HashBytes(data.data(), data.size());
  for (std::size_t cut : {0, 1, 7, 63, 64, 65, 500, 999, 1000}) {
    FrameHasher h;
    h.Update(data.data(), cut);
    h.Update(data.data() + cut, data.size() - cut);
    EXPECT_EQ(h.Final(), whole) << "cut at " << cut;
  }
  // Any changed byte, and the length, change the hash.
  for (std::size_t at : {0, 63, 64, 500, 999}) {
    auto changed = data;
    changed[at] ^= 1;
    EXPECT_NE(HashBytes(changed.data(), changed.size()), whole) << "byte " << at;
  }
  EXPECT_NE(HashBytes(data.data(), 999), whole);
}

TEST(HashLines, DecimalRetraceAndSixteenHexDigits) {
  const struct {
    std::uint32_t retrace;
    std::uint64_t hash;
    const char* line;
  } cases[] = {
      {0, 0, "0 0000000000000000"},
      {7, 0x00000000000000abull, "7 00000000000000ab"},
      {9377, 0x0123456789abcdefull, "9377 0123456789abcdef"},
      {4294967295u, 0xffffffffffffffffull, "4294967295 ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    char line[kHashLineBytes];
    std::memset(line, 'x', sizeof line);
    const int size = FormatHashLine(line, c.retrace, c.hash);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(size, static_cast<int>(std::strlen(c.line))) << c.line;
  }
  char line[kHashLineBytes];
  EXPECT_EQ(FormatMusicLine(line, 0x00f0000000000001ull), 22);
  EXPECT_EQ(std::string(line), "music 00f0000000000001");
}

// The capture hashes graphics frames straight from video memory; every retrace of the show must
// give the hash of the full record, in every mode and layout the show goes through.
TEST(FrameHasher, DirectHashOfTheDisplayMatchesTheRecord) {
  testing::TestHost host;
  auto scratch = std::make_unique<DisplayFrame>();
  std::vector<std::uint8_t> record(kFrameRecordMaxBytes);
  std::vector<std::uint8_t> scratch_record(kFrameRecordMaxBytes);
  int checked = 0, mismatches = 0;
  host.on_retrace = [&](Pc& pc) {
    // Every 7th retrace keeps the test quick while still covering each effect's frames.
    if (pc.Retraces() % 7 != 0 && pc.Retraces() > 80) return;
    DisplayFrame& f = *scratch;
    RenderDisplay(pc, f);
    const std::size_t size = EncodeFrameRecord(f, record.data());
    const std::uint64_t expected = HashBytes(record.data() + 8, size - 8);
    if (HashDisplay(pc, f, scratch_record.data()) != expected) ++mismatches;
    ++checked;
  };
  EXPECT_EQ(RunProgram(host, *FindProgram("intro"), QUOB_DATA_DIR), 0);
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace quob
