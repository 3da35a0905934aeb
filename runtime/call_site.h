#pragma once

// Where a call was written: the file and line a runtime error reports as its address. Built on
// the compiler builtins rather than <source_location>, which not every standard library we build
// with provides (clang 14 over libstdc++ 12, emscripten's libc++).

namespace quob {

struct CallSite {
  const char* file;
  unsigned line;

  // As a default argument, the builtins name the line of the outermost call.
  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) noexcept {
    return {file, line};
  }
};

}  // namespace quob
