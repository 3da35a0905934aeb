#pragma once

// The program runtime every program is linked with: the exit chain, runtime errors, the
// runtime's own variables, and the run of a program on a host with the per-run reset before it.
// It sits on the emulated PC and under everything a program is made of (the display primitives,
// the player, the effects), so each of them can install exit procedures and raise errors.

#include <cstdint>
#include <string_view>

#include "runtime/call_site.h"

namespace quob {

class Host;

inline constexpr int kErrorDivisionByZero = 200;
inline constexpr int kErrorFloatOverflow = 205;
inline constexpr int kErrorInvalidFloatOperation = 207;
inline constexpr int kExitCodeBreak = 255;

using ExitProcedure = void (*)();

// The exit procedures run on every termination. As in the runtime it follows, the chain is one
// variable: an installer keeps the procedure it found and puts it back when it runs, and the
// runtime calls whatever is installed until nothing is.
class ExitChain {
 public:
  static ExitProcedure Head();
  static void SetHead(ExitProcedure procedure);
  static void Run();
  static void Clear();
};

// The random generator's state (Random, in the numeric helpers): one of the runtime's own
// variables, 0 at the start of every run and never reseeded.
extern std::uint32_t RandomSeed;

// Thrown to end the program with a runtime error.
struct RuntimeErrorTermination {
  int code;
  std::uint16_t segment;
  std::uint16_t offset;
};

[[noreturn]] void RuntimeError(int code, CallSite where = CallSite::Here());

// Formats "Runtime error NNN at SSSS:OOOO." with CR LF; returns the length.
int FormatRuntimeError(const RuntimeErrorTermination& e, char* out, int size);

// A program the emulated PC can run.
struct Program {
  const char* name;
  void (*entry)();
  // Puts the program's own state back as a freshly loaded program has it: its initialised data
  // and what the libraries it is linked with keep between calls. nullptr: there is none.
  void (*reset)();
  // How many retraces a run takes when no key is pressed; 0 when it has no fixed length.
  std::uint32_t whole_run_retraces = 0;
};

// Tells the host that the program has reached the named part of its script (an effect, a
// screen). The name is a constant of the program's: a host may keep it.
void MarkSection(std::string_view name);

// The per-run reset: puts back everything a run of a program leaves behind, so that a run is
// exact however many ran before it in the same process. In this order:
//   - the machine (g_pc): power-on state with `host` attached, and `current_dir` as the current
//     directory of its DOS;
//   - the runtime's own variables: the exit chain (empty) and the random seed (0);
//   - the program's own state, through program.reset (for intro the picture store and the
//     player).
// RunProgram calls it first. A host calls it itself only to let go of what a run it abandoned
// still holds (the watch, leaving in the middle of a seek). Anything new that outlives a run
// belongs in this list.
void ResetForRun(Host& host, const Program& program, std::string_view current_dir);

// Runs the program on the host from the per-run reset to the end of its exit chain, with
// current_dir as its current directory; returns its exit code (0, a runtime error's number, or
// 255 after a break request). Hosts that run programs again and again in one process (a seek,
// a restart) call this each time.
int RunProgram(Host& host, const Program& program, std::string_view current_dir);

// The way out of every run: the exit chain, the files closed, the runtime error message (if
// any) on the console, the exit event. RunProgram takes it after the program's entry returns or
// is ended; a host whose own system ends the process under the program (the display went away)
// takes it before it exits.
void RunExitPath(int exit_code, std::string_view message = {});

}  // namespace quob
