/*
 * Runs short procedures on a test host and checks how each one ends: its exit code, its console
 * text and the order of the exit procedures. FirstExit and SecondExit work through two globals
 * that InstallBoth fills, so the chain unwinds from the second to the first and then to null.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/dos.h"
#include "runtime/runtime.h"
#include "show/display.h"
#include "show/numeric.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::TestHost;

// Two exit procedures in the usual pattern: each keeps the one it found and puts it back.
ExitProcedure g_saved_first = nullptr;
ExitProcedure g_saved_second = nullptr;

void FirstExit() {
  DosWriteConsole(g_pc, "first;");
  ExitChain::SetHead(g_saved_first);
}

void SecondExit() {
  DosWriteConsole(g_pc, "second;");
  ExitChain::SetHead(g_saved_second);
}

void InstallBoth() {
  // The head has to be read before SetHead replaces it; read afterwards, FirstExit would save
  // itself and put itself back.
  g_saved_first = ExitChain::Head();
  ExitChain::SetHead(FirstExit);
  g_saved_second = ExitChain::Head();
  ExitChain::SetHead(SecondExit);
}

TEST(ExitChain, RunsMostRecentFirstOnNormalEnd) {
  TestHost host;
  const int code = RunProcedure(host, [] { InstallBoth(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(host.console, "second;first;");
  EXPECT_EQ(ExitChain::Head(), nullptr);
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().second, "Exit 0");
}

TEST(RuntimeErrors, MessageComesAfterTheExitChainAndIsTheExitCode) {
  TestHost host;
  const int code = RunProcedure(host, [] {
    InstallBoth();
    Trunc(1e12L);
  });
  EXPECT_EQ(code, 207);
  // Only the shape of the address is checked, four hex digits on each side of the colon, but the
  // match covers the whole console text, so nothing may follow the line end.
  const std::regex expected("second;first;Runtime error 207 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  EXPECT_TRUE(std::regex_match(host.console, expected)) << host.console;
  EXPECT_EQ(host.events.back().second, "Exit 207");
}

TEST(RuntimeErrors, NumberIsAlwaysThreeDigits) {
  char out[64];
  FormatRuntimeError({5, 0x00AB, 0x0C0D}, out, sizeof out);
  EXPECT_STREQ(out, "Runtime error 005 at 00AB:0C0D.\r\n");
}

TEST(BreakRequest, EndsAtTheNextRetraceThroughTheExitChainWithCode255) {
  TestHost host;
  host.stop_after = 3;
  static int retraces_seen;
  const int code = RunProcedure(host, [] {
    InstallBoth();
    for (retraces_seen = 0; retraces_seen < 100; ++retraces_seen) WaitRetrace();
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(retraces_seen, 2);  // the third wait never returned
  EXPECT_EQ(host.console, "second;first;");
}

TEST(BreakRequest, IsNoticedAtConsoleOutput) {
  static bool flag;
  // Static so that the lambda needs no capture, and reset here because a static keeps its value
  // when the test is repeated in one process.
  flag = false;
  struct BreakNow : TestHost {
    bool BreakRequested() override { return true; }
  } breaking;
  const int code = RunProcedure(breaking, [] {
    DosWriteConsole(g_pc, "never shown");
    flag = true;
  });
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(flag);
  EXPECT_EQ(breaking.console, "");
}

}  // namespace
}  // namespace quob
