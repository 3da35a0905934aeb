// The effects' tables come from long double arithmetic. x87's 80-bit format and the 113-bit
// binary128 of WebAssembly give the same tables: no Trunc or Round argument lies near enough to
// an integer or a half for the extra width to move it. quob-capture-wide is the whole capture
// tool built with binary128 long double; the whole show must come out the same from both.

#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"

namespace quob {
namespace {

using testing::Lines;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;

#ifdef QUOB_CAPTURE_WIDE_BIN

TEST(WideArithmetic, WholeIntroIsTheSameWithBinary128LongDouble) {
  TempDir out;
  const std::string dir = " intro --dir '" QUOB_DATA_DIR "'";
  const auto native = RunTool(QUOB_CAPTURE_BIN, dir + " --hashes '" + (out / "native.h") +
                                                    "' --events '" + (out / "native.e") + "'");
  ASSERT_EQ(native.exit_code, 0) << native.err;
  const auto wide = RunTool(QUOB_CAPTURE_WIDE_BIN, dir + " --hashes '" + (out / "wide.h") +
                                                       "' --events '" + (out / "wide.e") + "'");
  ASSERT_EQ(wide.exit_code, 0) << wide.err;

  const auto native_hashes = Lines(ReadFileBytes(out / "native.h"));
  const auto wide_hashes = Lines(ReadFileBytes(out / "wide.h"));
  ASSERT_EQ(native_hashes.size(), 9377u);
  ASSERT_EQ(wide_hashes.size(), native_hashes.size());
  for (std::size_t i = 0; i < native_hashes.size(); ++i) {
    ASSERT_EQ(wide_hashes[i], native_hashes[i]) << "first difference at line " << i + 1;
  }
  EXPECT_EQ(ReadFileBytes(out / "wide.e"), ReadFileBytes(out / "native.e"));
}

#else

TEST(WideArithmetic, WholeIntroIsTheSameWithBinary128LongDouble) {
  GTEST_SKIP() << "this compiler or processor has no -mlong-double-128";
}

#endif

}  // namespace
}  // namespace quob
