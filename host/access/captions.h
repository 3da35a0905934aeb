#pragma once

// The captions of a run: what a viewer who cannot hear or see all of it would be told. Each
// part of the program's script is named as it starts (or, where it writes to the console, by
// what it writes: intro's banner), each section of the music by the name song.txt gives it, and
// the fade at the end is told. The captions never overlap: a cue holds every line that stands
// at once, and a new cue begins wherever one of them changes, so each part's and each music
// section's start begins one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quob {

struct Cue {
  std::uint32_t first = 0;  // retraces, both shown with the cue
  std::uint32_t last = 0;
  std::string text;  // lines joined by '\n'

  bool operator==(const Cue&) const = default;
};

// Takes what a run tells, in the order it happens, and makes the cues.
class CaptionRecorder {
 public:
  // A part of the script whose first frame is retrace n (Host::OnSection's retraces + 1).
  void Part(std::uint32_t n, std::string_view name);
  // The program wrote to its console.
  void Console(std::string_view bytes);
  // The music heard from retrace n on is that of order position `position` (-1: none).
  void Music(std::uint32_t n, int position);
  // The music begins to fade out at retrace n.
  void Fade(std::uint32_t n);
  // The last retrace of the run.
  void End(std::uint32_t n);

  std::vector<Cue> Cues() const;

 private:
  struct Line {
    std::uint32_t first;
    int kind;  // 0 part, 1 music, 2 fade
    std::string text;
    std::string console;  // a part's: what it wrote, shown in place of its name
  };
  std::vector<Line> lines_;
  int music_position_ = -1;
  bool fading_ = false;
  std::uint32_t end_ = 0;
};

// The caption that stands at a moment of a run, from what holds then: the part's text (its name
// capitalised, or what it wrote), the music's order position (-1: none) and whether the music
// fades; the lines joined by '\n', into out.
void CaptionNow(std::string_view part, int song_position, bool fading, std::string& out);
// The printable text of console bytes, its lines joined by spaces, added to what a part wrote.
void AddConsoleText(std::string_view bytes, std::string& wrote);
// The text with &, < and > as entities, as WebVTT, XML and HTML take it.
std::string MarkupEscaped(std::string_view text);
// A part's caption line: what it wrote, or else its name capitalised.
std::string PartCaption(std::string_view name, std::string_view wrote);

// The cue at retrace n, or nullptr.
const Cue* CueAt(const std::vector<Cue>& cues, std::uint32_t n);

// A WebVTT file of the cues shown from retrace `from` to `to` (0: to the last cue's end), timed
// from retrace `from` at 0 s at 70 retraces a second.
std::string FormatWebVtt(const std::vector<Cue>& cues, std::uint32_t from, std::uint32_t to);

}  // namespace quob
