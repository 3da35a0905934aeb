/*
 * Takes a program from the per-run reset through its entry to the exit path on the emulated PC. A
 * break request or runtime error reaches RunProgram as an exception and becomes an exit code
 * there, so normal and early ends leave through the same RunExitPath. The exit chain is one shared
 * variable, and its links are kept by the procedures that install themselves.
 */
#include "runtime/runtime.h"

#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/pc.h"

namespace quob {

namespace {

ExitProcedure g_exit_proc = nullptr;

std::uint16_t SegmentOf(const char* file) {
  // A stable code-segment number for each source file: a hash of its base name.
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  // FNV-1a over the base name, with the two halves xored into 16 bits; leaving the directory out
  // keeps the number the same wherever the source tree lies.
  std::uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

}  // namespace

std::uint32_t RandomSeed = 0;

ExitProcedure ExitChain::Head() { return g_exit_proc; }
void ExitChain::SetHead(ExitProcedure procedure) { g_exit_proc = procedure; }
void ExitChain::Clear() { g_exit_proc = nullptr; }

void ExitChain::Run() {
  while (ExitProcedure p = g_exit_proc) {
    // Cleared before the call: a procedure that puts its predecessor back makes that one run next,
    // and one that puts nothing back ends the loop. PlayerClose also relies on this, since it
    // returns early while it is still the head.
    g_exit_proc = nullptr;
    p();
  }
}

void RuntimeError(int code, CallSite where) {
  throw RuntimeErrorTermination{code, SegmentOf(where.file),
                                static_cast<std::uint16_t>(where.line)};
}

int FormatRuntimeError(const RuntimeErrorTermination& e, char* out, int size) {
  return std::snprintf(out, static_cast<std::size_t>(size), "Runtime error %03d at %04X:%04X.\r\n",
                       e.code % 1000, e.segment, e.offset);
}

void MarkSection(std::string_view name) {
  if (Host* host = g_pc.AttachedHost()) host->OnSection(g_pc.Retraces(), name);
}

void ResetForRun(Host& host, const Program& program, std::string_view current_dir) {
  g_pc.Reset(&host);
  g_pc.dos.SetCurrentDirectory(std::string(current_dir));
  ExitChain::Clear();
  RandomSeed = 0;
  if (program.reset) program.reset();
}

int RunProgram(Host& host, const Program& program, std::string_view current_dir) {
  ResetForRun(host, program, current_dir);
  host.OnProgramStart(g_pc);

  int exit_code = 0;
  // Must hold the whole text, 33 characters for a three-digit code, because the length snprintf
  // returns becomes the length of the view below.
  char message[64];
  int message_length = 0;
  try {
    program.entry();
  } catch (const BreakRequest&) {
    exit_code = kExitCodeBreak;
  } catch (const RuntimeErrorTermination& e) {
    exit_code = e.code;
    message_length = FormatRuntimeError(e, message, sizeof message);
  }

  RunExitPath(exit_code, std::string_view(message, static_cast<std::size_t>(message_length)));
  return exit_code;
}

void RunExitPath(int exit_code, std::string_view message) {
  g_pc.SetBreakChecks(false);
  try {
    ExitChain::Run();
  } catch (const BreakRequest&) {
    // Break checks are off on the way out; nothing else is thrown here.
  }
  g_pc.dos.CloseAll();
  if (!message.empty()) DosWriteConsole(g_pc, message);
  char event[32];
  std::snprintf(event, sizeof event, "Exit %d", exit_code);
  g_pc.Event(event);
}

}  // namespace quob
