// quob-make-module ASSET_DIR OUT_FILE
//
// Builds the intro's music module from its text sources: song.txt (title, start tempo and speed,
// order list), instruments.txt (sample recipes) and one NAME.pat file per
// pattern (1 to 64 rows; a shorter one ends with a break). Writes a 31-instrument, 4-channel
// "M.K." module.
//
// Every sample is synthesized with integer arithmetic only (fixed-point sine and exponential, a
// fixed-seed noise generator), so the module is the same byte for byte on every build and host.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kSlots = 31;
constexpr int kMaxOrders = 128;
constexpr int kMaxPatterns = 64;  // what a 4-channel "M.K." reader expects at most
constexpr int kMaxSampleBytes = 65535 * 2;
constexpr int kPlayerTempo = 125;  // the player resets to these before every start
constexpr int kPlayerSpeed = 6;

// Recipes name frequencies as heard when the sample is played at C-3 (period 214 of a PAL
// clock), the note the drums are written at.
constexpr std::int64_t kNominalRate = 16574;

class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

// ---------------------------------------------------------------------------------------------
// Fixed point, Q30 unless a name says otherwise.

constexpr std::int64_t kOne = std::int64_t{1} << 30;
constexpr std::int64_t kHalfPi = 1686629713;        // pi / 2
constexpr std::int64_t kLn2 = 744261118;            // ln 2
constexpr std::int64_t kTwoPiOverLn2 = 9733274163;  // 2 pi / ln 2

constexpr std::int64_t mul(std::int64_t a, std::int64_t b) { return (a * b) >> 30; }

// sin(2 pi turn / 2^32), by Taylor series on the first quadrant.
std::int64_t sin_turn(std::uint32_t turn) {
  const std::uint32_t quadrant = turn >> 30;
  std::int64_t frac = turn & 0x3FFFFFFF;
  if (quadrant & 1) frac = kOne - frac;
  const std::int64_t x = mul(frac, kHalfPi);
  const std::int64_t x2 = mul(x, x);
  std::int64_t term = x;
  std::int64_t sum = x;
  for (int k = 1; k <= 8; ++k) {
    term = -mul(term, x2) / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return quadrant & 2 ? -sum : sum;
}

// e^-x for 0 <= x < 1.
std::int64_t exp_neg_unit(std::int64_t x) {
  std::int64_t term = kOne;
  std::int64_t sum = kOne;
  for (int k = 1; k <= 14; ++k) {
    term = -mul(term, x) / k;
    sum += term;
  }
  return sum;
}

// 2^-y for y >= 0.
std::int64_t exp2_neg(std::int64_t y) {
  const std::int64_t whole = y >> 30;
  if (whole >= 40) return 0;
  return exp_neg_unit(mul(y & (kOne - 1), kLn2)) >> whole;
}

// Falls to one half every `half_life` samples.
std::int64_t decay(std::int64_t t, std::int64_t half_life) {
  if (half_life <= 0) return kOne;
  return exp2_neg((t << 30) / half_life);
}

// One-pole low-pass coefficient 1 - e^(-2 pi fc / fs) at the nominal rate.
std::int64_t lowpass_coefficient(std::int64_t cutoff_hz) {
  return kOne - exp2_neg(cutoff_hz * kTwoPiOverLn2 / kNominalRate);
}

std::uint32_t phase_step(std::int64_t hz_q16) {
  return static_cast<std::uint32_t>((hz_q16 << 16) / kNominalRate);
}

struct Noise {
  std::uint32_t state;
  std::int64_t next() {  // -32768 .. 32767
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::int64_t>(state >> 16) - 32768;
  }
};

struct OnePole {
  std::int64_t coefficient;
  std::int64_t y = 0;
  std::int64_t low(std::int64_t x) { return y += mul(x - y, coefficient); }
  std::int64_t high(std::int64_t x) { return x - low(x); }
};

// Rational tanh shape, unity slope at 0, saturating at +-1 (32768) for |x| >= 3.
std::int64_t soft_clip(std::int64_t x) {
  x = std::clamp<std::int64_t>(x, -3 * 32768, 3 * 32768);
  const std::int64_t x2 = (x * x) >> 15;
  return x * (27 * 32768 + x2) / (27 * 32768 + 9 * x2);
}

// ---------------------------------------------------------------------------------------------
// Recipes. A layer is one generator with its parameters; an instrument mixes its layers.

struct Params {
  std::string file;
  int line = 0;
  std::string kind;
  std::map<std::string, std::string> values;
  std::set<std::string> used;

  std::int64_t get(const std::string& key, std::int64_t fallback, std::int64_t lo,
                   std::int64_t hi) {
    used.insert(key);
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    std::int64_t v = 0;
    std::size_t end = 0;
    try {
      v = std::stoll(it->second, &end);
    } catch (const std::exception&) {
      end = std::string::npos;
    }
    if (end != it->second.size())
      throw SourceError(file, line, kind + " " + key + "=" + it->second + " is not a number");
    if (v < lo || v > hi)
      throw SourceError(file, line,
                        kind + " " + key + "=" + it->second + " is outside " + std::to_string(lo) +
                            ".." + std::to_string(hi));
    return v;
  }
  std::int64_t need(const std::string& key, std::int64_t lo, std::int64_t hi) {
    if (!values.count(key)) throw SourceError(file, line, kind + " needs " + key + "=");
    return get(key, 0, lo, hi);
  }
  std::string word(const std::string& key, const std::string& fallback) {
    used.insert(key);
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  void check_all_used() const {
    for (const auto& [key, value] : values)
      if (!used.count(key)) throw SourceError(file, line, "unknown key '" + key + "' for " + kind);
  }
};

struct Layer {
  std::vector<std::int64_t> pcm;  // about +-32768 full scale
  std::int64_t loop_start = -1;   // the periodic tail of a tone, if any
  std::int64_t loop_length = 0;
};

std::int64_t even_length(Params& p, const char* key, std::int64_t lo = 2) {
  const std::int64_t n = p.need(key, lo, kMaxSampleBytes);
  if (n % 2)
    throw SourceError(p.file, p.line,
                      p.kind + " " + key + " must be even (got " + std::to_string(n) + ")");
  return n;
}

// Sine with an exponential pitch drop, a noise click on the attack and some drive.
Layer make_kick(Params& p, std::uint32_t seed) {
  const std::int64_t length = even_length(p, "length");
  const std::int64_t from = p.need("from", 20, 8000) << 16;
  const std::int64_t to = p.need("to", 20, 8000) << 16;
  const std::int64_t sweep = p.need("sweep", 1, 100000);
  const std::int64_t half = p.need("decay", 1, 100000);
  const std::int64_t click = p.get("click", 0, 0, 100);
  const std::int64_t drive = p.get("drive", 100, 10, 400);
  Noise noise{seed};
  Layer out;
  std::uint32_t phase = 0;
  for (std::int64_t t = 0; t < length; ++t) {
    std::int64_t s = sin_turn(phase) >> 15;
    phase += phase_step(to + mul(from - to, decay(t, sweep)));
    if (t < 64) s += noise.next() * click / 100 * (64 - t) / 64;
    s = soft_clip(mul(s, decay(t, half)) * drive / 100);
    out.pcm.push_back(s);
  }
  return out;
}

// Falling sine body plus coloured noise, each with its own decay.
Layer make_snare(Params& p, std::uint32_t seed) {
  const std::int64_t length = even_length(p, "length");
  const std::int64_t tone = p.need("tone", 20, 8000) << 16;
  const std::int64_t tone_half = p.need("tone_decay", 1, 100000);
  const std::int64_t noise_half = p.need("noise_decay", 1, 100000);
  const std::int64_t noise_level = p.need("noise", 0, 100);
  OnePole colour{lowpass_coefficient(p.need("color", 50, 8000))};
  OnePole low_cut{lowpass_coefficient(p.get("low_cut", 150, 20, 8000))};
  const std::int64_t drive = p.get("drive", 100, 10, 400);
  Noise noise{seed};
  Layer out;
  std::uint32_t phase = 0;
  for (std::int64_t t = 0; t < length; ++t) {
    const std::int64_t s_tone = mul(sin_turn(phase) >> 15, decay(t, tone_half));
    phase += phase_step(tone + mul(tone / 2, decay(t, 60)));
    const std::int64_t n = low_cut.high(colour.low(noise.next() * 2));
    const std::int64_t s_noise = mul(n, decay(t, noise_half));
    const std::int64_t mix = s_tone * (100 - noise_level) / 100 + s_noise * noise_level / 100;
    out.pcm.push_back(soft_clip(mix * drive / 100));
  }
  return out;
}

// High-passed noise and six detuned square waves, the metal of a hi-hat or cymbal.
Layer make_hat(Params& p, std::uint32_t seed) {
  const std::int64_t length = even_length(p, "length");
  const std::int64_t half = p.need("decay", 1, 200000);
  const std::int64_t cut = p.need("highpass", 50, 8000);
  const std::int64_t metal = p.get("metal", 0, 0, 100);
  const std::int64_t metal_hz = p.get("metal_hz", 400, 50, 2000) << 16;
  static constexpr std::array<std::int64_t, 6> kRatios{1000, 1483, 1800, 2546, 2630, 3897};
  std::array<std::uint32_t, 6> phase{};
  std::array<std::uint32_t, 6> step{};
  for (std::size_t i = 0; i < kRatios.size(); ++i)
    step[i] = phase_step(metal_hz * kRatios[i] / 1000);
  OnePole first{lowpass_coefficient(cut)};
  OnePole second{lowpass_coefficient(cut)};
  Noise noise{seed};
  Layer out;
  for (std::int64_t t = 0; t < length; ++t) {
    std::int64_t squares = 0;
    for (std::size_t i = 0; i < kRatios.size(); ++i) {
      squares += (phase[i] & 0x80000000u) ? -5461 : 5461;
      phase[i] += step[i];
    }
    const std::int64_t raw = noise.next() * (100 - metal) / 100 + squares * metal / 100;
    out.pcm.push_back(mul(second.high(first.high(raw)) * 2, decay(t, half)));
  }
  return out;
}

// Additive synthesis of a band-limited wave, optionally as up to three detuned voices. The
// tone has a `body` (attack, decay, brightness glide) followed by a tail of `loop` base cycles
// in which every voice completes a whole number of cycles, so the tail loops seamlessly.
Layer make_tone(Params& p) {
  const std::string wave = p.word("wave", "saw");
  if (wave != "saw" && wave != "square" && wave != "pulse" && wave != "triangle" && wave != "sine")
    throw SourceError(p.file, p.line,
                      "tone wave=" + wave + " is not one of saw, square, pulse, triangle, sine");
  const std::int64_t width = p.get("width", 50, 1, 99);
  const std::int64_t cycle = p.need("cycle", 4, 1024);
  if (cycle % 4) throw SourceError(p.file, p.line, "tone cycle must be a multiple of 4");
  const std::int64_t cycles = p.need("loop", 1, 256);
  const std::int64_t voices = p.get("voices", 1, 1, 3);
  const std::int64_t spread = p.get("spread", voices > 1 ? 1 : 0, 0, 8);
  const std::int64_t body = p.get("body", 0, 0, kMaxSampleBytes);
  if (body % 2) throw SourceError(p.file, p.line, "tone body must be even");
  const std::int64_t attack = p.get("attack", 0, 0, kMaxSampleBytes);
  const std::int64_t half = p.get("decay", 0, 0, 200000);
  const std::int64_t sustain = p.get("sustain", 100, 0, 100);
  const std::int64_t bright_end = p.get("bright", 64, 1, 512);
  const std::int64_t bright_start = p.get("bright_from", bright_end, 1, 512);
  const std::int64_t bright_half = p.get("bright_decay", 0, 0, 200000);
  const std::int64_t period = cycle * cycles;  // samples in the loop
  const std::int64_t length = body + period;
  if (length > kMaxSampleBytes)
    throw SourceError(
        p.file, p.line,
        "tone is " + std::to_string(length) + " samples, more than a module sample holds");
  if (cycles <= spread * (voices / 2))
    throw SourceError(p.file, p.line, "tone spread is too wide for its loop");

  std::vector<std::int64_t> table(period);
  for (std::int64_t i = 0; i < period; ++i)
    table[i] = sin_turn(static_cast<std::uint32_t>((i << 32) / period));
  const bool cosine = wave == "pulse";

  struct Partial {
    std::int64_t amplitude;  // Q30
    std::int64_t harmonic;
    std::int64_t step;  // phase advance per sample, in table entries
    std::int64_t index;
  };
  std::vector<Partial> partials;
  for (std::int64_t v = 0; v < voices; ++v) {
    const std::int64_t offset = voices == 1 ? 0 : voices == 2 ? v * spread : (v - 1) * spread;
    const std::int64_t rate = cycles + offset;  // whole cycles of this voice within the loop
    for (std::int64_t h = 1; h * rate * 2 < period; ++h) {
      std::int64_t a = 0;
      if (wave == "saw") a = kOne / h;
      if (wave == "square" && h % 2) a = kOne / h;
      if (wave == "triangle" && h % 2) a = (h % 4 == 1 ? kOne : -kOne) / (h * h);
      if (wave == "sine" && h == 1) a = kOne;
      if (wave == "pulse") a = (sin_turn(static_cast<std::uint32_t>((h * width << 32) / 200)) / h);
      if (a == 0) continue;
      partials.push_back({a / voices, h, (h * rate) % period, cosine ? period / 4 : 0});
    }
  }

  Layer out;
  out.loop_start = body;
  out.loop_length = period;
  std::vector<std::int64_t> weight(partials.size());
  for (std::int64_t t = 0; t < length; ++t) {
    const std::int64_t held = std::min(t, body);  // the envelope stands still in the loop
    if (t <= body) {
      const std::int64_t c =
          bright_end * 256 + mul((bright_start - bright_end) * 256, decay(held, bright_half));
      const std::int64_t c2 = c * c;
      for (std::size_t i = 0; i < partials.size(); ++i) {
        const std::int64_t h = partials[i].harmonic * 256;
        weight[i] = (c2 << 20) / (c2 + h * h) << 10;
      }
    }
    std::int64_t s = 0;
    for (std::size_t i = 0; i < partials.size(); ++i) {
      Partial& q = partials[i];
      s += mul(mul(q.amplitude, weight[i]), table[q.index]);
      q.index += q.step;
      if (q.index >= period) q.index -= period;
    }
    std::int64_t level = kOne;
    if (half > 0)
      level = sustain * kOne / 100 + mul((100 - sustain) * kOne / 100, decay(held, half));
    if (attack > 0 && t < attack) level = level * t / attack;
    out.pcm.push_back(mul(s, level) >> 15);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Source text helpers.

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// A comment runs from a '#' at the start of a line or after a blank; the '#' in a note
// such as F#2 is not one.
std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  }
  return line;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct Line {
  int number;
  std::string text;  // comment stripped and trimmed, never empty
};

std::vector<Line> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot open");
  std::vector<Line> out;
  int n = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++n;
    std::string t = trim(strip_comment(raw));
    if (!t.empty()) out.push_back({n, t});
  }
  return out;
}

std::int64_t parse_int(const std::string& file, int line, const std::string& s, std::int64_t lo,
                       std::int64_t hi, const std::string& what) {
  std::int64_t v = 0;
  std::size_t end = 0;
  try {
    v = std::stoll(s, &end);
  } catch (const std::exception&) {
    end = std::string::npos;
  }
  if (end != s.size()) throw SourceError(file, line, what + " '" + s + "' is not a number");
  if (v < lo || v > hi)
    throw SourceError(
        file, line,
        what + " " + s + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

// `"text"` at the start of s; the rest goes to rest.
std::string quoted(const std::string& file, int line, const std::string& s, std::size_t max_length,
                   std::string* rest) {
  const std::string t = trim(s);
  if (t.size() < 2 || t.front() != '"')
    throw SourceError(file, line, "expected a name in double quotes");
  const auto close = t.find('"', 1);
  if (close == std::string::npos) throw SourceError(file, line, "unterminated name");
  std::string name = t.substr(1, close - 1);
  if (name.size() > max_length)
    throw SourceError(
        file, line,
        "name \"" + name + "\" is longer than " + std::to_string(max_length) + " characters");
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) throw SourceError(file, line, "names are plain ASCII");
  if (rest)
    *rest = trim(t.substr(close + 1));
  else if (!trim(t.substr(close + 1)).empty())
    throw SourceError(file, line, "unexpected text after the name");
  return name;
}

int parse_hex(const std::string& s) {
  int v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'A' && c <= 'F')
      v |= c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else
      return -1;
  }
  return v;
}

// ---------------------------------------------------------------------------------------------
// Instruments.

struct Instrument {
  std::string name;
  int volume = 0;
  int finetune = 0;
  std::vector<std::int8_t> data;
  int loop_start = 0;   // bytes
  int loop_length = 0;  // bytes, 0 = one-shot
};

struct PendingInstrument {
  int slot = 0;
  int line = 0;
  std::string name;
  std::optional<int> volume;
  std::optional<int> finetune;
  std::optional<std::string> loop;
  int loop_line = 0;
  std::vector<Params> layers;
};

Instrument build_instrument(const std::string& file, PendingInstrument& pi) {
  if (!pi.volume)
    throw SourceError(file, pi.line, "instrument " + std::to_string(pi.slot) + " has no volume");
  if (!pi.finetune)
    throw SourceError(file, pi.line, "instrument " + std::to_string(pi.slot) + " has no finetune");
  if (!pi.loop)
    throw SourceError(file, pi.line, "instrument " + std::to_string(pi.slot) + " has no loop line");
  if (pi.layers.empty())
    throw SourceError(file, pi.line, "instrument " + std::to_string(pi.slot) + " has no layer");

  std::vector<std::int64_t> mix;
  std::int64_t tone_loop_start = -1;
  std::int64_t tone_loop_length = 0;
  for (std::size_t i = 0; i < pi.layers.size(); ++i) {
    Params& p = pi.layers[i];
    const std::uint32_t seed =
        0x2545F491u ^ static_cast<std::uint32_t>(pi.slot * 7919 + static_cast<int>(i) * 104729);
    const std::int64_t level = p.get("level", 100, 0, 400);
    Layer layer;
    if (p.kind == "kick")
      layer = make_kick(p, seed);
    else if (p.kind == "snare")
      layer = make_snare(p, seed);
    else if (p.kind == "hat")
      layer = make_hat(p, seed);
    else if (p.kind == "tone")
      layer = make_tone(p);
    else
      throw SourceError(file, p.line, "unknown layer '" + p.kind + "' (kick, snare, hat, tone)");
    p.check_all_used();
    if (i == 0) {
      mix.assign(layer.pcm.size(), 0);
      tone_loop_start = layer.loop_start;
      tone_loop_length = layer.loop_length;
    }
    // Later layers are mixed over the first one and cut to its length.
    for (std::size_t t = 0; t < mix.size() && t < layer.pcm.size(); ++t)
      mix[t] += layer.pcm[t] * level / 100;
  }

  Instrument ins;
  ins.name = pi.name;
  ins.volume = *pi.volume;
  ins.finetune = *pi.finetune;

  const std::vector<std::string> loop = words(*pi.loop);
  if (loop.size() == 1 && loop[0] == "none") {
  } else if (loop.size() == 1 && loop[0] == "sustain") {
    if (tone_loop_start < 0)
      throw SourceError(file, pi.loop_line, "loop sustain needs a tone as the first layer");
    ins.loop_start = static_cast<int>(tone_loop_start);
    ins.loop_length = static_cast<int>(tone_loop_length);
  } else if (loop.size() == 2) {
    ins.loop_start =
        static_cast<int>(parse_int(file, pi.loop_line, loop[0], 0, kMaxSampleBytes, "loop start"));
    ins.loop_length =
        static_cast<int>(parse_int(file, pi.loop_line, loop[1], 2, kMaxSampleBytes, "loop length"));
    if (ins.loop_start % 2 || ins.loop_length % 2)
      throw SourceError(file, pi.loop_line, "loop start and length must be even");
    if (ins.loop_start + ins.loop_length > static_cast<int>(mix.size()))
      throw SourceError(
          file, pi.loop_line,
          "loop runs past the end of the " + std::to_string(mix.size()) + "-sample instrument");
  } else {
    throw SourceError(file, pi.loop_line, "loop is 'none', 'sustain' or 'START LENGTH'");
  }

  if (ins.loop_length == 0) {
    // A one-shot fades out, and its first word is silent: that word is what a player repeats
    // once the sample has run out.
    const std::size_t fade = std::min<std::size_t>(64, mix.size());
    for (std::size_t k = 0; k < fade; ++k)
      mix[mix.size() - 1 - k] =
          mix[mix.size() - 1 - k] * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(fade);
    mix[0] = mix[1] = 0;
  }

  std::int64_t peak = 1;
  for (std::int64_t s : mix) peak = std::max(peak, s < 0 ? -s : s);
  for (std::int64_t s : mix) {
    const std::int64_t scaled = (s * 127 + (s < 0 ? -peak / 2 : peak / 2)) / peak;
    ins.data.push_back(static_cast<std::int8_t>(std::clamp<std::int64_t>(scaled, -127, 127)));
  }
  return ins;
}

std::array<std::optional<Instrument>, kSlots> read_instruments(const fs::path& path) {
  const std::string file = path.filename().string();
  std::array<std::optional<Instrument>, kSlots> out;
  std::optional<PendingInstrument> pending;
  auto finish = [&] {
    if (pending) out[pending->slot - 1] = build_instrument(file, *pending);
    pending.reset();
  };
  for (const Line& l : read_lines(path)) {
    const auto space = l.text.find_first_of(" \t");
    const std::string key = l.text.substr(0, space);
    const std::string rest =
        space == std::string::npos ? std::string{} : trim(l.text.substr(space));
    if (key == "instrument") {
      finish();
      const auto w = words(rest);
      if (w.empty()) throw SourceError(file, l.number, "instrument needs a slot number 01..1F");
      const int slot = w[0].size() == 2 ? parse_hex(w[0]) : -1;
      if (slot < 1 || slot > kSlots)
        throw SourceError(file, l.number, "instrument slot '" + w[0] + "' is not 01..1F");
      if (out[slot - 1])
        throw SourceError(file, l.number, "instrument " + w[0] + " is defined twice");
      pending = PendingInstrument{};
      pending->slot = slot;
      pending->line = l.number;
      pending->name = quoted(file, l.number, rest.substr(w[0].size()), 22, nullptr);
      continue;
    }
    if (!pending)
      throw SourceError(file, l.number, "'" + key + "' before the first instrument line");
    if (key == "volume") {
      pending->volume = static_cast<int>(parse_int(file, l.number, rest, 0, 64, "volume"));
    } else if (key == "finetune") {
      pending->finetune = static_cast<int>(parse_int(file, l.number, rest, -8, 7, "finetune"));
    } else if (key == "loop") {
      pending->loop = rest;
      pending->loop_line = l.number;
    } else if (key == "layer") {
      const auto w = words(rest);
      if (w.empty())
        throw SourceError(file, l.number, "layer needs a kind (kick, snare, hat, tone)");
      Params p;
      p.file = file;
      p.line = l.number;
      p.kind = w[0];
      for (std::size_t i = 1; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0)
          throw SourceError(file, l.number, "expected key=value, got '" + w[i] + "'");
        if (!p.values.emplace(w[i].substr(0, eq), w[i].substr(eq + 1)).second)
          throw SourceError(file, l.number, "key '" + w[i].substr(0, eq) + "' given twice");
      }
      pending->layers.push_back(std::move(p));
    } else {
      throw SourceError(file, l.number,
                        "unknown instrument line '" + key + "' (volume, finetune, loop, layer)");
    }
  }
  finish();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Patterns.

struct Cell {
  int period = 0;
  int instrument = 0;
  int effect = 0;  // three hex digits: command, parameter
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

// A pattern written with fewer than 64 rows ends early: its last row carries a pattern break,
// which the tool writes itself, in the first channel whose effect column is free there.
struct PatternSource {
  Pattern cells{};
  int rows = 0;
};

// Amiga periods at finetune 0, C-1 .. B-3.
constexpr std::array<int, 36> kPeriods{856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                       214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

int note_period(const std::string& file, int line, const std::string& n) {
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (n == "---") return 0;
  if (n.size() == 3) {
    for (int i = 0; i < 12; ++i) {
      if (n.compare(0, 2, kNames[i]) != 0) continue;
      if (n[2] < '1' || n[2] > '3')
        throw SourceError(file, line,
                          "note " + n + " is outside the octaves 1..3 a module can hold");
      return kPeriods[(n[2] - '1') * 12 + i];
    }
  }
  throw SourceError(file, line, "'" + n + "' is not a note like C-2, F#3 or ---");
}

PatternSource read_pattern(const fs::path& path,
                           const std::array<std::optional<Instrument>, kSlots>& instruments) {
  const std::string file = path.filename().string();
  PatternSource source;
  Pattern& pattern = source.cells;
  int row = 0;
  for (const Line& l : read_lines(path)) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
      const auto bar = l.text.find('|', start);
      fields.push_back(
          trim(l.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (fields.size() != kChannels + 1)
      throw SourceError(file, l.number,
                        "a row is 'NN | cell | cell | cell | cell' with 4 channels");
    if (row >= kRows) throw SourceError(file, l.number, "more than 64 rows");
    if (parse_int(file, l.number, fields[0], 0, kRows - 1, "row number") != row)
      throw SourceError(file, l.number, "expected row " + std::to_string(row));
    for (int ch = 0; ch < kChannels; ++ch) {
      const auto w = words(fields[ch + 1]);
      if (w.size() != 3)
        throw SourceError(file, l.number,
                          "channel " + std::to_string(ch + 1) +
                              ": a cell is 'NOTE INS EFF', e.g. 'C-3 01 C20' or '--- -- ---'");
      Cell& c = pattern[row][ch];
      c.period = note_period(file, l.number, w[0]);
      if (w[1] != "--") {
        c.instrument = w[1].size() == 2 ? parse_hex(w[1]) : -1;
        if (c.instrument < 1 || c.instrument > kSlots)
          throw SourceError(file, l.number, "instrument '" + w[1] + "' is not 01..1F");
        if (!instruments[c.instrument - 1])
          throw SourceError(file, l.number,
                            "instrument " + w[1] + " is not defined in instruments.txt");
      }
      if (w[2] != "---") {
        c.effect = w[2].size() == 3 ? parse_hex(w[2]) : -1;
        if (c.effect < 0)
          throw SourceError(file, l.number, "effect '" + w[2] + "' is not three hex digits");
        const int command = c.effect >> 8;
        const int x = (c.effect >> 4) & 15;
        if (command == 0xB || command == 0xD)
          throw SourceError(
              file, l.number,
              "effect " + w[2] +
                  ": no position jumps or breaks; a pattern ends where its rows end and the "
                  "order list decides the song's course");
        if (command == 0xE && (x == 4 || x == 7) && (c.effect & 3) == 3)
          throw SourceError(
              file, l.number,
              "effect " + w[2] + ": the random waveform would make every rendering differ");
        if (command == 0xF && (c.effect & 0xFF) == 0)
          throw SourceError(file, l.number, "effect F00 would stop the song");
        if (command == 0xC && (c.effect & 0xFF) > 64)
          throw SourceError(file, l.number, "effect " + w[2] + ": volume goes up to C40");
      }
    }
    ++row;
  }
  const int last_line = read_lines(path).empty() ? 1 : read_lines(path).back().number;
  if (row == 0) throw SourceError(file, last_line, "pattern has no rows");
  source.rows = row;
  if (row < kRows) {
    auto& last = pattern[row - 1];
    const auto free =
        std::find_if(last.begin(), last.end(), [](const Cell& c) { return c.effect == 0; });
    if (free == last.end())
      throw SourceError(file, last_line,
                        "the last row of a pattern shorter than 64 rows needs a free effect "
                        "column for its break");
    free->effect = 0xD00;
  }
  return source;
}

// ---------------------------------------------------------------------------------------------
// Song layout.

// The restart byte Protracker writes: at the end of its order list the song plays on from its
// first position. A restart position inside the song is an older tracker's mark, and players
// that honour it read the file as that tracker's, which knows no tempo commands.
constexpr int kRestartFromTop = 0x7F;

struct Song {
  std::string title;
  std::vector<std::string> order;
  std::vector<int> order_lines;
  // The music's sections as the captions name them: where each starts in the order list.
  std::vector<std::pair<int, std::string>> sections;
  int sections_line = 0;
};

Song read_song(const fs::path& path) {
  const std::string file = path.filename().string();
  Song song;
  std::optional<int> tempo, speed, length;
  bool restart = false;
  int length_line = 0;
  bool titled = false;
  for (const Line& l : read_lines(path)) {
    const auto space = l.text.find_first_of(" \t");
    const std::string key = l.text.substr(0, space);
    const std::string rest =
        space == std::string::npos ? std::string{} : trim(l.text.substr(space));
    if (key == "title") {
      song.title = quoted(file, l.number, rest, 20, nullptr);
      titled = true;
    } else if (key == "tempo") {
      tempo = static_cast<int>(parse_int(file, l.number, rest, 32, 255, "tempo"));
      if (*tempo != kPlayerTempo)
        throw SourceError(file, l.number,
                          "the player starts every song at tempo 125; write a different start as "
                          "Fxx in the first row");
    } else if (key == "speed") {
      speed = static_cast<int>(parse_int(file, l.number, rest, 1, 31, "speed"));
      if (*speed != kPlayerSpeed)
        throw SourceError(file, l.number,
                          "the player starts every song at speed 6; write a different start as Fxx "
                          "in the first row");
    } else if (key == "length") {
      length = static_cast<int>(parse_int(file, l.number, rest, 1, kMaxOrders, "length"));
      length_line = l.number;
    } else if (key == "restart") {
      if (rest != "top")
        throw SourceError(file, l.number,
                          "restart '" + rest +
                              "': the song can only go on from the top (restart top); a restart "
                              "position inside it would have players read the module as an "
                              "older tracker's, which ignores tempo commands");
      restart = true;
    } else if (key == "section") {
      const auto gap = rest.find_first_of(" \t");
      const int position = static_cast<int>(
          parse_int(file, l.number, rest.substr(0, gap), 0, kMaxOrders - 1, "section position"));
      if (!song.sections.empty() && position <= song.sections.back().first)
        throw SourceError(file, l.number, "sections go in the order they play");
      song.sections.push_back(
          {position, quoted(file, l.number, gap == std::string::npos ? "" : rest.substr(gap), 40,
                            nullptr)});
      song.sections_line = l.number;
    } else if (key == "order") {
      for (const std::string& w : words(rest)) {
        song.order.push_back(w);
        song.order_lines.push_back(l.number);
      }
    } else {
      throw SourceError(
          file, l.number,
          "unknown song line '" + key +
              "' (title, tempo, speed, length, restart, order, section)");
    }
  }
  const int end_line = read_lines(path).empty() ? 1 : read_lines(path).back().number;
  if (!titled) throw SourceError(file, end_line, "no title line");
  if (!tempo || !speed) throw SourceError(file, end_line, "tempo and speed must both be given");
  if (!length || !restart)
    throw SourceError(file, end_line, "length and restart must both be given");
  if (song.order.empty()) throw SourceError(file, end_line, "empty order list");
  if (static_cast<int>(song.order.size()) != *length)
    throw SourceError(file, length_line,
                      "length " + std::to_string(*length) + " but the order list has " +
                          std::to_string(song.order.size()) + " positions");
  if (!song.sections.empty() && song.sections.back().first >= *length)
    throw SourceError(file, song.sections_line, "a section starts past the order list");
  return song;
}

// ---------------------------------------------------------------------------------------------
// Module writer.

void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_text(std::vector<std::uint8_t>& out, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}

std::vector<std::uint8_t> build(const fs::path& dir) {
  const auto instruments = read_instruments(dir / "instruments.txt");
  const Song song = read_song(dir / "song.txt");

  std::vector<fs::path> pattern_files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".pat")
      pattern_files.push_back(entry.path());
  std::sort(pattern_files.begin(), pattern_files.end());
  std::map<std::string, fs::path> by_name;
  for (const auto& f : pattern_files) by_name[f.stem().string()] = f;

  // Patterns are numbered in the order they first appear in the song.
  std::map<std::string, int> number;
  std::vector<Pattern> patterns;
  std::vector<int> order;
  for (std::size_t i = 0; i < song.order.size(); ++i) {
    const std::string& name = song.order[i];
    auto it = number.find(name);
    if (it == number.end()) {
      const auto file = by_name.find(name);
      if (file == by_name.end())
        throw SourceError("song.txt", song.order_lines[i], "no pattern file " + name + ".pat");
      if (static_cast<int>(patterns.size()) == kMaxPatterns)
        throw SourceError("song.txt", song.order_lines[i], "more than 64 different patterns");
      it = number.emplace(name, static_cast<int>(patterns.size())).first;
      patterns.push_back(read_pattern(file->second, instruments).cells);
    }
    order.push_back(it->second);
  }
  for (const auto& [name, file] : by_name)
    if (!number.count(name))
      throw SourceError(file.filename().string(), 1,
                        "pattern " + name + " is not in the order list of song.txt");

  std::vector<std::uint8_t> out;
  put_text(out, song.title, 20);
  for (const auto& ins : instruments) {
    if (!ins) {
      put_text(out, "", 22);
      put16(out, 0);
      out.push_back(0);
      out.push_back(0);
      put16(out, 0);
      put16(out, 1);
      continue;
    }
    put_text(out, ins->name, 22);
    put16(out, static_cast<int>(ins->data.size() / 2));
    out.push_back(static_cast<std::uint8_t>(ins->finetune & 15));
    out.push_back(static_cast<std::uint8_t>(ins->volume));
    put16(out, ins->loop_start / 2);
    put16(out, ins->loop_length ? ins->loop_length / 2 : 1);
  }
  out.push_back(static_cast<std::uint8_t>(order.size()));
  out.push_back(static_cast<std::uint8_t>(kRestartFromTop));
  for (int i = 0; i < kMaxOrders; ++i)
    out.push_back(i < static_cast<int>(order.size()) ? static_cast<std::uint8_t>(order[i]) : 0);
  put_text(out, "M.K.", 4);
  for (const Pattern& p : patterns) {
    for (const auto& row : p) {
      for (const Cell& c : row) {
        out.push_back(static_cast<std::uint8_t>((c.instrument & 0xF0) | (c.period >> 8)));
        out.push_back(static_cast<std::uint8_t>(c.period));
        out.push_back(static_cast<std::uint8_t>(((c.instrument & 15) << 4) | (c.effect >> 8)));
        out.push_back(static_cast<std::uint8_t>(c.effect));
      }
    }
  }
  for (const auto& ins : instruments)
    if (ins)
      for (std::int8_t s : ins->data) out.push_back(static_cast<std::uint8_t>(s));
  return out;
}

}  // namespace

// The section names as C++ for the captions (host/access/captions.h).
std::string sections_source(const Song& song) {
  std::string out =
      "// Made by quob-make-module from song.txt.\n#include \"tools/module/music_sections.h\"\n\n"
      "namespace quob {\n\nconst MusicSection kMusicSections[] = {\n";
  for (const auto& [position, name] : song.sections) {
    std::string escaped;
    for (char c : name) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out += "    {" + std::to_string(position) + ", \"" + escaped + "\"},\n";
  }
  out += "};\nconst std::size_t kMusicSectionCount = " + std::to_string(song.sections.size()) +
         ";\n\n}  // namespace quob\n";
  return out;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: quob-make-module ASSET_DIR OUT_FILE [SECTIONS_CPP]\n";
    return 2;
  }
  try {
    if (argc == 4) {
      const std::string text = sections_source(read_song(fs::path(argv[1]) / "song.txt"));
      std::ofstream out(argv[3], std::ios::trunc);
      out << text;
      if (!out) throw std::runtime_error(std::string(argv[3]) + ": cannot write");
    }
    const std::vector<std::uint8_t> module = build(argv[1]);
    const fs::path out_path = argv[2];
    if (out_path.has_parent_path()) fs::create_directories(out_path.parent_path());
    // A file is written beside the target and renamed, so a failed run never leaves half a
    // module; anything else (a pipe, a device) is written straight through.
    const auto status = fs::symlink_status(out_path);
    const bool replace = !fs::exists(status) || fs::is_regular_file(status);
    const fs::path temp = replace ? fs::path(out_path.string() + ".part") : out_path;
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(module.data()),
                static_cast<std::streamsize>(module.size()));
      if (!out) throw std::runtime_error(temp.string() + ": cannot write");
    }
    if (replace) fs::rename(temp, out_path);
  } catch (const std::exception& e) {
    std::cerr << "quob-make-module: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
