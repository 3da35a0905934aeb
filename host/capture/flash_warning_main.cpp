// quob-flash-warning MAP FILE...: puts the warning made from a flash map (quob-capture
// --flashes) between the markers of each file, in the file's own format.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/access/flash_warning.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: quob-flash-warning MAP FILE...\n", stderr);
    return 2;
  }
  const auto read = [](const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in);
  };
  std::string map_text;
  if (!read(argv[1], map_text)) {
    std::fprintf(stderr, "quob-flash-warning: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto map = quob::ParseFlashMap(map_text);
  if (!map) {
    std::fprintf(stderr, "quob-flash-warning: %s is no flash map\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const auto format = quob::WarningFormatOf(argv[i]);
    std::string text;
    if (!format || !read(argv[i], text)) {
      std::fprintf(stderr, "quob-flash-warning: cannot take %s\n", argv[i]);
      return 1;
    }
    const auto updated = quob::WithWarning(text, quob::FlashWarning(*map, *format), *format);
    if (!updated) {
      std::fprintf(stderr, "quob-flash-warning: %s has no warning markers\n", argv[i]);
      return 1;
    }
    if (*updated == text) continue;
    std::ofstream out(argv[i], std::ios::binary | std::ios::trunc);
    out << *updated;
    if (!out) {
      std::fprintf(stderr, "quob-flash-warning: cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
