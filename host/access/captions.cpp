#include "host/access/captions.h"

#include <algorithm>
#include <cstdio>

#include "platform/timing.h"
#include "tools/module/music_sections.h"

namespace quob {

namespace {

constexpr int kPartLine = 0, kMusicLine = 1, kFadeLine = 2;
constexpr const char* kFadeCaption = "\u266A The music fades out";

std::string Capitalised(std::string_view name) {
  std::string s(name);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Milliseconds of retrace n from retrace `from`, as "HH:MM:SS.mmm".
std::string Timestamp(std::uint32_t n, std::uint32_t from) {
  const std::uint64_t ms =
      (std::uint64_t{n - from} * 1000 + kRetracesPerSecond / 2) / kRetracesPerSecond;
  char out[32];
  std::snprintf(out, sizeof out, "%02llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned long long>(ms / 60'000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return out;
}

}  // namespace

std::string MarkupEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string PartCaption(std::string_view name, std::string_view wrote) {
  return wrote.empty() ? Capitalised(name) : std::string(wrote);
}

void CaptionNow(std::string_view part, int song_position, bool fading, std::string& out) {
  out.assign(part);
  const auto line = [&](std::string_view text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  if (const char* name = MusicSectionOf(song_position)) {
    line("\u266A ");
    out += name;
  }
  if (fading) line(kFadeCaption);
}

void CaptionRecorder::Part(std::uint32_t n, std::string_view name) {
  lines_.push_back({n, kPartLine, std::string(name), {}});
}

void AddConsoleText(std::string_view bytes, std::string& wrote) {
  std::string text;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) text += c;
  }
  if (text.empty()) return;
  if (!wrote.empty()) wrote += ' ';
  wrote += text;
}

void CaptionRecorder::Console(std::string_view bytes) {
  // What a part writes is its caption.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->kind != kPartLine) continue;
    AddConsoleText(bytes, it->console);
    return;
  }
}

void CaptionRecorder::Music(std::uint32_t n, int position) {
  if (position == music_position_) return;
  const bool starts = position >= 0 && (music_position_ < 0 || position > music_position_);
  music_position_ = position;
  if (position < 0) {
    lines_.push_back({n, kMusicLine, {}, {}});
    return;
  }
  if (!starts) return;
  if (const char* name = MusicSectionAt(position)) {
    lines_.push_back({n, kMusicLine, std::string("\u266A ") + name, {}});
  }
}

void CaptionRecorder::Fade(std::uint32_t n) {
  if (fading_) return;
  fading_ = true;
  lines_.push_back({n, kFadeLine, kFadeCaption, {}});
}

void CaptionRecorder::End(std::uint32_t n) { end_ = n; }

std::vector<Cue> CaptionRecorder::Cues() const {
  std::vector<Line> lines = lines_;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.first < b.first; });
  std::vector<Cue> cues;
  std::string standing[3];
  for (std::size_t i = 0; i < lines.size();) {
    const std::uint32_t at = lines[i].first;
    for (; i < lines.size() && lines[i].first == at; ++i) {
      standing[lines[i].kind] =
          lines[i].kind == kPartLine ? PartCaption(lines[i].text, lines[i].console) : lines[i].text;
    }
    if (at > end_) break;
    std::string text;
    for (const std::string& s : standing) {
      if (s.empty()) continue;
      if (!text.empty()) text += '\n';
      text += s;
    }
    if (!cues.empty() && cues.back().last >= at) cues.back().last = at - 1;
    if (!cues.empty() && cues.back().text == text) {
      cues.back().last = end_;
      continue;
    }
    if (!text.empty()) cues.push_back({at, end_, text});
  }
  return cues;
}

const Cue* CueAt(const std::vector<Cue>& cues, std::uint32_t n) {
  for (const Cue& c : cues) {
    if (n >= c.first && n <= c.last) return &c;
  }
  return nullptr;
}

std::string FormatWebVtt(const std::vector<Cue>& cues, std::uint32_t from, std::uint32_t to) {
  std::string out = "WEBVTT\n";
  for (const Cue& c : cues) {
    const std::uint32_t first = std::max(c.first, from);
    const std::uint32_t last = to != 0 ? std::min(c.last, to) : c.last;
    if (first > last) continue;
    out += "\n" + Timestamp(first, from) + " --> " + Timestamp(last + 1, from) + "\n" +
           MarkupEscaped(c.text) + "\n";
  }
  return out;
}

}  // namespace quob
