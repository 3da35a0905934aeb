#pragma once

// The program runtime: the exit chain, runtime errors and the run of a program on a host.

#include <cstdint>
#include <source_location>
#include <string_view>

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

// Thrown to end the program with a runtime error.
struct RuntimeErrorTermination {
  int code;
  std::uint16_t segment;
  std::uint16_t offset;
};

[[noreturn]] void RuntimeError(int code,
                               std::source_location where = std::source_location::current());

// A program the emulated PC can run: its entry, and the reload of its initialised data, so that
// every run starts from the program image as it was loaded.
struct Program {
  const char* name;
  void (*entry)();
  void (*load)();
};

// Runs the program on the host with current_dir as its current directory; returns its exit code.
int RunProgram(Host& host, const Program& program, std::string_view current_dir);

// Formats "Runtime error NNN at SSSS:OOOO." with CR LF; returns the length.
int FormatRuntimeError(const RuntimeErrorTermination& e, char* out, int size);

}  // namespace quob
