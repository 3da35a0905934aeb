#include "host/access/flash_warning.h"

#include <sstream>

#include "host/access/captions.h"
#include "host/transport/watch_time.h"
#include "platform/timing.h"

namespace quob {

namespace {

std::string Code(std::string_view text, WarningFormat format) {
  if (format == WarningFormat::kMarkdown) return "`" + std::string(text) + "`";
  if (format == WarningFormat::kScdoc) return "*" + std::string(text) + "*";
  return std::string(text);
}

std::string Flashes(int transitions) {
  std::string s = std::to_string(transitions / 2);
  if (transitions % 2) s += ".5";
  return s;
}

std::string Stretches(const std::vector<FlashStretch>& map, FlashKind kind, int& most,
                      int& area) {
  std::string out;
  std::vector<const FlashStretch*> of;
  for (const FlashStretch& s : map) {
    if (s.kind == kind) of.push_back(&s);
  }
  for (std::size_t i = 0; i < of.size(); ++i) {
    if (i > 0) out += i + 1 == of.size() ? " and " : ", ";
    out += ShowTime(of[i]->first, false) + " to " + ShowTime(of[i]->last, true);
    most = std::max(most, of[i]->transitions);
    area = std::max(area, of[i]->area_percent);
  }
  return out;
}

std::string Escaped(const std::string& text, WarningFormat format) {
  if (format != WarningFormat::kXml && format != WarningFormat::kHtml) return text;
  return MarkupEscaped(text);
}

std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent) {
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

}  // namespace

std::string ShowTime(std::uint32_t n, bool at_end) {
  // Retrace n is shown from (n - 1) / 70 s to n / 70 s, in tenths.
  const std::uint64_t edge = at_end ? n : n - 1;
  const std::uint64_t tenths = at_end ? (edge * 10 + kRetracesPerSecond - 1) / kRetracesPerSecond
                                      : edge * 10 / kRetracesPerSecond;
  return FormatTenths(tenths);
}

std::optional<WarningFormat> WarningFormatOf(std::string_view path) {
  const auto ends = [&](std::string_view tail) {
    return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
  };
  if (ends(".md")) return WarningFormat::kMarkdown;
  if (ends(".scd")) return WarningFormat::kScdoc;
  if (ends(".xml") || ends(".xml.in")) return WarningFormat::kXml;
  if (ends(".html")) return WarningFormat::kHtml;
  return std::nullopt;
}

std::string FlashWarning(const std::vector<FlashStretch>& map, WarningFormat format) {
  const std::string criterion = "the flash thresholds of WCAG 2.x success criterion 2.3.1";
  std::string text;
  if (map.empty()) {
    text = "The show stays under " + criterion +
           " throughout: it never flashes more than three times in a second over more than a "
           "quarter of a 10-degree field, in general or in saturated red.";
  } else {
    int general_most = 0, general_area = 0, red_most = 0, red_area = 0;
    const std::string general = Stretches(map, FlashKind::kGeneral, general_most, general_area);
    const std::string red = Stretches(map, FlashKind::kRed, red_most, red_area);
    text = "Warning: the show flashes, which can trigger seizures in people with photosensitive "
           "epilepsy. It goes over " + criterion + " (the times are from the start of the show):";
    if (!general.empty()) {
      text += " over the general flash threshold from " + general + ", up to " +
              Flashes(general_most) + " flashes a second over as much as " +
              std::to_string(general_area) + " % of the screen";
      text += red.empty() ? "." : ";";
    }
    if (!red.empty()) {
      text += " over the red flash threshold from " + red + ", up to " + Flashes(red_most) +
              " flashes a second over as much as " + std::to_string(red_area) +
              " % of the screen.";
    }
    text += " The reduce-flashing mode keeps what is shown under both thresholds: " +
            Code("QUOB_SAFE=1", format) + " for the window, " + Code("r", format) +
            " in quob-watch and on the web page (its Reduce flashing setting, on from the start "
            "where the browser asks for reduced motion), and " + Code("--safe", format) +
            " for quob-capture.";
  }
  text = Escaped(text, format);
  switch (format) {
    case WarningFormat::kMarkdown:
    case WarningFormat::kScdoc:
      return Wrapped(text, 99, "");
    case WarningFormat::kXml:
      return Wrapped("<p>" + text + "</p>", 99, "    ");
    case WarningFormat::kHtml:
      return Wrapped("<p class=\"flashing\">" + text + "</p>", 99, "    ");
  }
  return text;
}

std::string WarningBegin(WarningFormat format) {
  return format == WarningFormat::kScdoc ? "; flash warning, made from the flash map: begin"
                                         : "<!-- flash warning, made from the flash map: begin -->";
}

std::string WarningEnd(WarningFormat format) {
  return format == WarningFormat::kScdoc ? "; flash warning: end"
                                         : "<!-- flash warning: end -->";
}

namespace {

// Where the text between the markers lies: [first, last).
bool Between(std::string_view file, WarningFormat format, std::size_t& first, std::size_t& last) {
  const std::string begin = WarningBegin(format), end = WarningEnd(format);
  const std::size_t b = file.find(begin);
  if (b == std::string_view::npos) return false;
  const std::size_t line_end = file.find('\n', b);
  if (line_end == std::string_view::npos) return false;
  const std::size_t e = file.find(end, line_end);
  if (e == std::string_view::npos) return false;
  first = line_end + 1;
  last = file.rfind('\n', e) + 1;
  return last >= first;
}

}  // namespace

std::optional<std::string> WithWarning(std::string_view file, const std::string& warning,
                                       WarningFormat format) {
  std::size_t first = 0, last = 0;
  if (!Between(file, format, first, last)) return std::nullopt;
  return std::string(file.substr(0, first)) + warning + std::string(file.substr(last));
}

std::optional<std::string> WarningIn(std::string_view file, WarningFormat format) {
  std::size_t first = 0, last = 0;
  if (!Between(file, format, first, last)) return std::nullopt;
  return std::string(file.substr(first, last - first));
}

std::optional<std::vector<FlashStretch>> ParseFlashMap(std::string_view text) {
  std::vector<FlashStretch> map;
  std::istringstream in{std::string(text)};
  std::string line;
  bool none = false;
  while (std::getline(in, line)) {
    if (line == "none" && map.empty() && !none) {
      none = true;
      continue;
    }
    if (none) return std::nullopt;
    std::istringstream fields(line);
    FlashStretch s;
    std::string kind, flashes;
    if (!(fields >> s.first >> s.last >> kind >> flashes >> s.area_percent)) return std::nullopt;
    if (kind != "general" && kind != "red") return std::nullopt;
    s.kind = kind == "general" ? FlashKind::kGeneral : FlashKind::kRed;
    // A whole number of flashes, or one and a half.
    const std::size_t dot = flashes.find('.');
    const std::string whole = flashes.substr(0, dot);
    if (whole.empty() || whole.size() > 3 || whole.find_first_not_of("0123456789") != std::string::npos ||
        (dot != std::string::npos && flashes.substr(dot) != ".5"))
      return std::nullopt;
    s.transitions = std::stoi(whole) * 2 + (dot != std::string::npos ? 1 : 0);
    map.push_back(s);
  }
  if (!none && map.empty()) return std::nullopt;
  return map;
}

}  // namespace quob
