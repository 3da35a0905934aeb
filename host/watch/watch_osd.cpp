#include "host/watch/watch_osd.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/transport/watch_time.h"
#include "platform/bios_font.h"

namespace quob {

namespace {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
// Premultiplied ARGB.
constexpr std::uint32_t kBackground = 0xC0000000u;
constexpr std::uint32_t kText = 0xFFFFFFFFu;
constexpr std::uint32_t kTrack = 0xFF505050u;
constexpr std::uint32_t kDone = 0xFFD0D0D0u;
constexpr std::uint32_t kPartStart = 0xFFFFC040u;
constexpr std::uint8_t kPlayGlyph = 0x10;   // a right-pointing triangle
constexpr std::uint8_t kPauseGlyph = 0xBA;  // a double vertical line

void Fill(LiveOverlay& o, int x, int y, int w, int h, std::uint32_t colour) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(o.width, x + w), y1 = std::min(o.height, y + h);
  for (int yy = y0; yy < y1; ++yy) {
    std::uint32_t* row = &o.argb[static_cast<std::size_t>(yy) * o.width];
    std::fill(row + x0, row + x1, colour);
  }
}

// Draws text at (x, y) with each font pixel `scale` window pixels square; returns the x after it.
int Text(LiveOverlay& o, int x, int y, int scale, std::string_view text) {
  for (const char ch : text) {
    const std::uint8_t* glyph = kBiosFont8x16[static_cast<std::uint8_t>(ch)];
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if (glyph[gy] & (0x80 >> gx)) Fill(o, x + gx * scale, y + gy * scale, scale, scale, kText);
      }
    }
    x += kGlyphWidth * scale;
  }
  return x;
}

}  // namespace

void DrawOsd(const OsdState& state, int width, LiveOverlay& out) {
  const int scale = std::max(1, width / 640);
  const int pad = 4 * scale;
  const int bar_height = 6 * scale;
  const int caption_height = state.captions ? kGlyphHeight * scale + pad : 0;
  const int height = caption_height + pad + kGlyphHeight * scale + pad + bar_height + pad;
  out.width = width;
  out.height = height;
  out.argb.assign(static_cast<std::size_t>(width) * height, kBackground);
  if (width < 8 * pad) return;

  if (state.captions) {
    // In the font's own code page: the caption's music note is its code 13; its lines side by
    // side.
    char caption[160];
    std::size_t n = 0;
    for (std::size_t i = 0; i < state.caption.size() && n + 3 < sizeof caption; ++i) {
      const auto c = static_cast<unsigned char>(state.caption[i]);
      if (state.caption.substr(i, 3) == "\u266A") {
        caption[n++] = '\x0D';
        i += 2;
      } else if (c == '\n') {
        caption[n++] = ' ';
        caption[n++] = ' ';
      } else if (c >= 0x20 && c < 0x7F) {
        caption[n++] = static_cast<char>(c);
      } else if ((c & 0xC0) != 0x80) {
        caption[n++] = '?';
      }
    }
    Text(out, pad, pad, scale, std::string_view(caption, n));
  }
  const int top = caption_height;
  // Built in place: the bar is drawn at every retrace it shows, and allocates nothing then.
  const std::string_view name =
      state.timeline ? state.timeline->NameAt(state.retrace) : std::string_view();
  char volume[24] = "";
  if (state.muted) {
    std::snprintf(volume, sizeof volume, "  muted");
  } else if (state.volume_percent != 100) {
    std::snprintf(volume, sizeof volume, "  volume %d%%", state.volume_percent);
  }
  char line[160];
  const int length_of_line =
      std::snprintf(line, sizeof line, "%c %s  retrace %u%s%.*s%s%s%s%s%s",
                    static_cast<char>(state.paused ? kPauseGlyph : kPlayGlyph),
                    FormatWatchTime(state.retrace).c_str(), state.retrace, name.empty() ? "" : "  ",
                    static_cast<int>(name.size()), name.data(), state.paused ? "  paused" : "",
                    volume, state.reduce_flashing ? "  reduced flashing" : "",
                    state.blend ? "  blend" : "", state.crt ? "  CRT" : "");
  Text(out, pad, top + pad, scale,
       std::string_view(line, static_cast<std::size_t>(std::clamp(
                                  length_of_line, 0, static_cast<int>(sizeof line) - 1))));
  const std::uint32_t length = std::max(state.length_retraces, state.retrace);
  if (state.length_retraces > 0) {
    const std::string total = FormatWatchTime(length);
    Text(out, width - pad - static_cast<int>(total.size()) * kGlyphWidth * scale, top + pad,
         scale, total);
  }

  const int bar_x = pad;
  const int bar_y = top + pad + kGlyphHeight * scale + pad;
  const int bar_width = width - 2 * pad;
  Fill(out, bar_x, bar_y, bar_width, bar_height, kTrack);
  if (length == 0) return;
  auto at = [&](std::uint32_t r) {
    return bar_x + static_cast<int>(std::int64_t{bar_width} * r / length);
  };
  if (state.length_retraces > 0)
    Fill(out, bar_x, bar_y, at(state.retrace) - bar_x, bar_height, kDone);
  if (state.timeline) {
    for (const Timeline::Part& p : state.timeline->Parts()) {
      if (p.first_retrace <= 1) continue;
      Fill(out, at(p.first_retrace) - scale / 2, bar_y - scale, scale, bar_height + 2 * scale,
           kPartStart);
    }
  }
}

}  // namespace quob
