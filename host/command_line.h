#pragma once

// The command lines of the native hosts (quob, quob-infoview, quob-capture, quob-watch), read
// the GNU way through getopt_long, and what every such command prints for --help and --version.
// Each command has one table of its options: a row is an option's name, its value, its help line
// and what it does, so adding an option is adding a row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quob {

// One option: --NAME, or --NAME VALUE and --NAME=VALUE when it takes a value.
struct OptionInfo {
  std::string_view name;    // without the dashes
  std::string_view value;   // what the help calls its value ("FILE"); empty for a flag
  std::string_view help;    // the help's line
  bool repeatable = false;  // may be given more than once
  char short_name = 0;      // a one-letter form (-h), or none
};

struct GivenOption {
  std::size_t index = 0;  // in the table
  std::string value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// Reads argv: options before, between and after the operands, `--` ending them, values as
// `--name VALUE` or `--name=VALUE`. Only a whole name is an option, never an abbreviation: an
// option added later must not change what an earlier command line means. An option given twice
// is refused unless it is repeatable. False with a message naming the fault.
bool ParseCommandLine(int argc, char* const* argv, std::span<const OptionInfo> options,
                      CommandLine& out, std::string& error);

// The help's option lines, "  -h, --name VALUE  help", aligned.
std::string OptionsHelp(std::span<const OptionInfo> options);

// The name the command was started by (the base name of argv[0]); fallback when there is none.
std::string CommandName(const char* argv0, const char* fallback);

// What --version prints: "NAME VERSION" (or "NAME (quob) VERSION"), the copyright and the licence.
std::string VersionText(std::string_view command);

// A directory to run a program in: false, with the reason, for anything else.
bool IsDirectory(const std::string& path, std::string& error);

// A whole number from min to max, in decimal, nothing around it.
bool ParseWholeNumber(std::string_view text, std::uint32_t min, std::uint32_t max,
                      std::uint32_t& out);

// A command's table: each row an option and what taking its value does to the command's
// request. `take` gets the value ("" for a flag) and returns false with a message saying what
// is valid; the message is shown after "--NAME: ".
template <class Request>
struct OptionRow {
  OptionInfo option;
  bool (*take)(Request& request, const std::string& value, std::string& error);
};

template <class Request>
std::vector<OptionInfo> InfosOf(std::span<const OptionRow<Request>> rows) {
  std::vector<OptionInfo> infos;
  for (const OptionRow<Request>& row : rows) infos.push_back(row.option);
  return infos;
}

// Parses argv against the rows and takes every option given into the request, in order; the
// operands go to `operands`. False with a message at the first fault.
template <class Request>
bool TakeCommandLine(int argc, char* const* argv, std::span<const OptionRow<Request>> rows,
                     Request& request, std::vector<std::string>& operands, std::string& error) {
  const std::vector<OptionInfo> infos = InfosOf(rows);
  CommandLine line;
  if (!ParseCommandLine(argc, argv, infos, line, error)) return false;
  for (const GivenOption& given : line.options) {
    const OptionRow<Request>& row = rows[given.index];
    std::string why;
    if (!row.take(request, given.value, why)) {
      error = "--" + std::string(row.option.name) + ": " + why;
      return false;
    }
  }
  operands = std::move(line.operands);
  return true;
}

}  // namespace quob
