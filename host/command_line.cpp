#include "host/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace quob {

namespace {

// getopt_long's code for a long option: past every character and its code for an operand (1).
constexpr int kLongOptionBase = 1000;

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The option an argument spells, without its dashes and any "=VALUE".
std::string_view SpelledName(std::string_view argument) {
  if (!argument.starts_with("--")) return {};
  argument.remove_prefix(2);
  return argument.substr(0, argument.find('='));
}

std::string UnknownOption(std::string_view argument, std::span<const OptionInfo> options) {
  const std::string_view name = SpelledName(argument);
  std::string message =
      "unknown option " + Quoted(name.empty() ? argument : argument.substr(0, name.size() + 2));
  if (name.empty()) return message;
  // An abbreviation is refused: name what it would have meant.
  std::vector<std::string_view> meant;
  for (const OptionInfo& o : options)
    if (o.name.starts_with(name)) meant.push_back(o.name);
  if (meant.size() == 1) message += " (did you mean --" + std::string(meant[0]) + "?)";
  return message;
}

const OptionInfo* Named(std::string_view name, std::span<const OptionInfo> options) {
  for (const OptionInfo& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

std::string Spelling(const OptionInfo& o) {
  std::string text = "--" + std::string(o.name);
  if (!o.value.empty()) text += " " + std::string(o.value);
  return text;
}

}  // namespace

bool ParseCommandLine(int argc, char* const* argv, std::span<const OptionInfo> options,
                      CommandLine& out, std::string& error) {
  std::vector<option> longs;
  // "-": operands come back in their place among the options, whatever POSIXLY_CORRECT says;
  // ":": a missing value is told apart from an unknown option.
  std::string shorts = "-:";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionInfo& o = options[i];
    longs.push_back({o.name.data(), o.value.empty() ? no_argument : required_argument, nullptr,
                     kLongOptionBase + static_cast<int>(i)});
    if (o.short_name != 0) {
      shorts += o.short_name;
      if (!o.value.empty()) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  // The names above must end where the views do.
  std::vector<std::string> names;
  names.reserve(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    names.emplace_back(options[i].name);
    longs[i].name = names.back().c_str();
  }

  out = {};
  std::vector<int> times(options.size(), 0);
  optind = 0;  // glibc starts afresh
  opterr = 0;
  auto take = [&](std::size_t i, const char* value) {
    if (++times[i] > 1 && !options[i].repeatable) {
      error = "--" + std::string(options[i].name) + " is given more than once";
      return false;
    }
    out.options.push_back({i, value ? value : ""});
    return true;
  };
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    if (c == 1) {
      out.operands.emplace_back(optarg);
      continue;
    }
    if (c >= kLongOptionBase) {
      const std::size_t i = static_cast<std::size_t>(c - kLongOptionBase);
      // getopt_long takes any unique abbreviation; only the whole name is one here. The
      // argument is the one before the value when that came separately.
      const bool separate = optarg != nullptr && optarg == argv[optind - 1];
      const std::string_view argument = argv[optind - (separate ? 2 : 1)];
      if (SpelledName(argument) != options[i].name) {
        error = UnknownOption(argument, options);
        return false;
      }
      if (!take(i, optarg)) return false;
      continue;
    }
    if (c == ':') {
      const OptionInfo* o = nullptr;
      if (optopt >= kLongOptionBase) {
        o = &options[static_cast<std::size_t>(optopt - kLongOptionBase)];
      } else {
        for (const OptionInfo& s : options)
          if (s.short_name == optopt) o = &s;
      }
      error = o ? "--" + std::string(o->name) + " needs a value (" + Spelling(*o) + ")"
                : "an option needs a value";
      return false;
    }
    if (c == '?') {
      const std::string_view argument = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
      if (optopt != 0 && optopt < kLongOptionBase && !argument.starts_with("--")) {
        error = "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
        return false;
      }
      const OptionInfo* o = Named(SpelledName(argument), options);
      if (o && o->value.empty() && argument.find('=') != std::string_view::npos) {
        error = "--" + std::string(o->name) + " takes no value";
        return false;
      }
      error = UnknownOption(argument, options);
      return false;
    }
    // A short option.
    bool found = false;
    for (std::size_t i = 0; i < options.size() && !found; ++i) {
      if (options[i].short_name != c) continue;
      found = true;
      if (!take(i, optarg)) return false;
    }
    if (!found) {
      error = "unknown option " + Quoted(std::string("-") + static_cast<char>(c));
      return false;
    }
  }
  for (int i = optind; i < argc; ++i) out.operands.emplace_back(argv[i]);
  return true;
}

std::string OptionsHelp(std::span<const OptionInfo> options) {
  auto spelled = [](const OptionInfo& o) {
    std::string text = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
    return text + Spelling(o);
  };
  std::size_t width = 0;
  for (const OptionInfo& o : options) width = std::max(width, spelled(o).size());
  std::string help;
  for (const OptionInfo& o : options) {
    const std::string s = spelled(o);
    help += "  " + s + std::string(width + 2 - s.size(), ' ');
    // A help of several lines goes on in the same column.
    std::string_view text = o.help;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
      help += std::string(text.substr(0, end)) + "\n" + std::string(width + 4, ' ');
      text.remove_prefix(end + 1);
    }
    help += std::string(text) + "\n";
  }
  return help;
}

std::string CommandName(const char* argv0, const char* fallback) {
  const std::string_view path = argv0 ? argv0 : "";
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  return name.empty() ? fallback : std::string(name);
}

std::string VersionText(std::string_view command) {
  std::string text(command);
  if (command != "quob") text += " (quob)";
  return text + " " QUOB_VERSION "\n" QUOB_COPYRIGHT
                "\n"
                "MIT licence: free to use, change and pass on, with no warranty.\n";
}

bool IsDirectory(const std::string& path, std::string& error) {
  struct stat st {};
  if (path.empty()) {
    error = "an empty name is no directory";
    return false;
  }
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + ": not a directory";
    return false;
  }
  return true;
}

bool ParseWholeNumber(std::string_view text, std::uint32_t min, std::uint32_t max,
                      std::uint32_t& out) {
  std::uint32_t n = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || p != end || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace quob
