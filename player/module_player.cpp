#include "player/module_player.h"

#include <xmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/audio_output.h"
#include "platform/timing.h"
#include "runtime/machine_calls.h"
#include "runtime/runtime.h"

// The player over libxmp. Memory: the module file is read into a fixed buffer; libxmp allocates
// its context at PlayerOpen, the module at PlayerLoad and its voices at PlayerStart, all before
// the show's effects run, and frees them at PlayerClose. Mixing a tick allocates nothing.
//
// The mixer runs inside the audio output's pull callback: on the sound device's thread live, on
// the virtual clock under the capture. Everything the callback touches is guarded by the
// output's lock, except the master volume, a single atomic byte the callback reads at each pull
// (an output that pulls ahead of the program finishes the pulls asked for before it changes).

namespace quob {

namespace {

struct CardSettings {
  int rate_hz;
  int channels;
};

// Output formats by card code: 0 and 3 mix at 44.1 kHz stereo, 1 at 22.2 kHz mono, 2 at
// 21.7 kHz stereo.
constexpr std::array<CardSettings, 4> kCardSettings{{
    {44100, 2},
    {22222, 1},
    {21739, 2},
    {44100, 2},
}};

// Separation of the left and right channels in percent: the MOD layout pans channels hard
// left or right, which is tiring on headphones.
constexpr int kStereoSeparationPercent = 40;
// libxmp's vibrato and tremolo "random" waveform draws from rand(); a fixed seed at every start
// keeps the mix the same on every run.
constexpr unsigned kRandomWaveformSeed = 1;

constexpr int kTitleBytes = 20;
constexpr int kOffsetSignature = 1080;
constexpr int kHeaderBytes31 = 1084;
constexpr int kHeaderBytes15 = 600;
constexpr int kInstrumentsOffset = 20;
constexpr int kInstrumentBytes = 30;
constexpr int kOrderEntries = 128;
constexpr int kRowsPerPattern = 64;
constexpr int kBytesPerNote = 4;

// The forms a MOD file takes, by the four bytes at offset 1080.
struct Signature {
  char bytes[4];
  std::uint8_t channels;
  // What libxmp is shown: the Protracker forms under the tag that makes libxmp play them as
  // Protracker without guessing at the tracker that wrote them.
  char as_loaded[4];
  const char* loader;
  bool paired_patterns;  // eight channels stored as two four-channel patterns
};

constexpr char kLoaderProtracker[] = "Amiga Protracker/Compatible";
constexpr char kLoaderStartrekker[] = "Startrekker";
constexpr char kLoaderSoundtracker[] = "Soundtracker";

constexpr std::array<Signature, 9> kSignatures{{
    {{'M', '.', 'K', '.'}, 4, {'M', '!', 'K', '!'}, kLoaderProtracker, false},
    {{'F', 'L', 'T', '4'}, 4, {'F', 'L', 'T', '4'}, kLoaderStartrekker, false},
    {{'M', '!', 'K', '!'}, 4, {'M', '!', 'K', '!'}, kLoaderProtracker, false},
    {{'4', 'C', 'H', 'N'}, 4, {'M', '!', 'K', '!'}, kLoaderProtracker, false},
    {{'6', 'C', 'H', 'N'}, 6, {'6', 'C', 'H', 'N'}, kLoaderProtracker, false},
    {{'F', 'L', 'T', '8'}, 8, {'F', 'L', 'T', '8'}, kLoaderStartrekker, true},
    {{'8', 'C', 'H', 'N'}, 8, {'8', 'C', 'H', 'N'}, kLoaderProtracker, false},
    {{'C', 'D', '8', '1'}, 8, {'C', 'D', '8', '1'}, kLoaderProtracker, false},
    {{'O', 'C', 'T', 'A'}, 8, {'8', 'C', 'H', 'N'}, kLoaderProtracker, false},
}};

struct ModuleForm {
  const Signature* signature;  // nullptr: the 15-instrument form
  std::uint8_t channels;
  std::uint8_t song_length;
  std::uint8_t restart;
  const char* loader;
};

CardCode g_card_in_use = 0;
std::uint16_t g_load_result = 0;
ExitProcedure g_saved_exit = nullptr;
std::array<char, kMaxModuleNameLength + 1> g_module_name{};

AudioOutput* g_output = nullptr;
xmp_context g_xmp = nullptr;
CardSettings g_settings{};
bool g_loaded = false;
bool g_restart_resets_tempo = false;

// Guarded by the output's lock.
bool g_playing = false;
bool g_loop = false;
int g_loop_count_seen = 0;
const std::int16_t* g_tick_samples = nullptr;
int g_tick_frames_left = 0;
xmp_frame_info g_frame_info;

std::atomic<std::uint8_t> g_volume{kMaxPlayerVolume};

// The whole file, plus one byte to tell a file at the bound from one over it.
std::array<std::uint8_t, kMaxModuleBytes + 1> g_file;

bool IsOpen() { return g_card_in_use != 0; }

unsigned BigEndian16(const std::uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; }

// Decides the form by the signature and checks that the file holds everything its header
// promises: order list, patterns and sample data.
bool ReadForm(const std::uint8_t* file, long size, ModuleForm& form) {
  form = ModuleForm{};
  int instruments = 15;
  int header_bytes = kHeaderBytes15;
  if (size >= kHeaderBytes31) {
    for (const Signature& s : kSignatures) {
      if (std::memcmp(file + kOffsetSignature, s.bytes, 4) == 0) form.signature = &s;
    }
  }
  if (form.signature) {
    instruments = 31;
    header_bytes = kHeaderBytes31;
    form.channels = form.signature->channels;
    form.loader = form.signature->loader;
  } else {
    form.channels = 4;
    form.loader = kLoaderSoundtracker;
  }
  if (size < header_bytes) return false;

  const int song_at = kInstrumentsOffset + instruments * kInstrumentBytes;
  form.song_length = file[song_at];
  form.restart = file[song_at + 1];
  if (form.song_length == 0 || form.song_length > kOrderEntries) return false;
  int highest_pattern = 0;
  for (int i = 0; i < kOrderEntries; ++i) {
    const int p = file[song_at + 2 + i];
    if (p >= kOrderEntries) return false;
    highest_pattern = std::max(highest_pattern, p);
  }
  const long pattern_bytes = long{kRowsPerPattern} * kBytesPerNote * form.channels;
  const long patterns = form.signature && form.signature->paired_patterns ? highest_pattern / 2 + 1
                                                                          : highest_pattern + 1;
  long sample_bytes = 0;
  for (int i = 0; i < instruments; ++i) {
    sample_bytes += 2L * BigEndian16(file + kInstrumentsOffset + i * kInstrumentBytes + 22);
  }
  return size >= header_bytes + patterns * pattern_bytes + sample_bytes;
}

// Reads the named file whole through DOS; the size, or -1 when it can't be had or is over the
// bound.
long ReadModuleFile(std::string_view name) {
  const int handle = OpenFileForReading(name);
  if (handle < 0) return -1;
  const long size = ReadFile(handle, g_file.data(), g_file.size());
  CloseFile(handle);
  if (size < 0 || size > kMaxModuleBytes) return -1;
  return size;
}

void StopMixing() {
  AudioLock lock(g_output);
  g_playing = false;
  g_tick_frames_left = 0;
}

void FreeModule() {
  StopMixing();
  if (g_loaded) {
    xmp_end_player(g_xmp);
    xmp_release_module(g_xmp);
  }
  g_loaded = false;
  g_load_result = 0;
}

// Sets what libxmp leaves to the tracker: the start at tempo 125 and speed 6, and where the song
// goes on at the end of its order list.
void SetSongFlow(const ModuleForm& form) {
  xmp_module_info info{};
  xmp_get_module_info(g_xmp, &info);
  xmp_module* mod = info.mod;
  g_restart_resets_tempo = form.restart >= form.song_length;
  const int restart = g_restart_resets_tempo ? 0 : form.restart;
  if (mod->rst != restart || mod->spd != 6 || mod->bpm != 125) {
    mod->rst = restart;
    mod->spd = 6;
    mod->bpm = 125;
    xmp_scan_module(g_xmp);
  }
}

std::uint16_t LoadModule(std::string_view name) {
  FreeModule();
  // The name buffer holds 127 characters and a terminating zero; a name that doesn't fit, or
  // holds a zero of its own, would name another file.
  if (name.size() > kMaxModuleNameLength || name.find('\0') != std::string_view::npos) return 0;
  std::memcpy(g_module_name.data(), name.data(), name.size());
  g_module_name[name.size()] = '\0';

  const long size = ReadModuleFile(std::string_view(g_module_name.data(), name.size()));
  if (size < 0) return 0;
  ModuleForm form;
  if (!ReadForm(g_file.data(), size, form)) return 0;
  if (form.signature) {
    std::memcpy(g_file.data() + kOffsetSignature, form.signature->as_loaded, 4);
    // The signature decides the form. The title plays no part in it, and another tracker's mark
    // written there ("Extended Module: ...") would have libxmp read the file as that tracker's.
    std::memset(g_file.data(), 0, kTitleBytes);
  }

  // Only MOD: a file another of libxmp's loaders claims is no module here.
  xmp_test_info test{};
  if (xmp_test_module_from_memory(g_file.data(), size, &test) != 0) return 0;
  if (std::strcmp(test.type, form.loader) != 0) return 0;
  if (xmp_load_module_from_memory(g_xmp, g_file.data(), size) != 0) return 0;
  g_loaded = true;
  SetSongFlow(form);
  return form.channels;
}

// Mixes the next tick into libxmp's buffer; false when there is nothing to play from it.
bool NextTick() {
  if (xmp_play_frame(g_xmp) != 0) {
    g_playing = false;
    return false;
  }
  xmp_get_frame_info(g_xmp, &g_frame_info);
  if (g_frame_info.loop_count != g_loop_count_seen) {
    // This tick already belongs to the song's second time round.
    g_loop_count_seen = g_frame_info.loop_count;
    if (!g_loop) {
      g_playing = false;
      return false;
    }
    if (g_restart_resets_tempo) {
      // From the top at tempo 125 and speed 6: the tick is played again after the restart.
      xmp_restart_module(g_xmp);
      g_loop_count_seen = 0;
      return false;
    }
  }
  g_tick_samples = static_cast<const std::int16_t*>(g_frame_info.buffer);
  g_tick_frames_left = g_frame_info.buffer_size / (2 * g_settings.channels);
  return true;
}

// The master volume scales the mixed ticks as they are handed out, not in libxmp: libxmp takes
// a new volume up only at its next tick, which at slow tempos lasts several retraces, and the
// fade's one step a retrace must be heard from the next pull on.
void CopyAtVolume(std::int16_t* out, const std::int16_t* in, int samples, int volume) {
  if (volume == kMaxPlayerVolume) {
    std::memcpy(out, in, sizeof(std::int16_t) * static_cast<std::size_t>(samples));
    return;
  }
  for (int i = 0; i < samples; ++i) {
    out[i] = static_cast<std::int16_t>(in[i] * volume / kMaxPlayerVolume);
  }
}

// The output's pull callback, called with the output locked.
void Mix(void*, std::int16_t* out, int sample_frames) {
  const int channels = g_settings.channels;
  const int volume = g_volume.load(std::memory_order_relaxed);
  while (sample_frames > 0) {
    if (!g_playing) {
      std::memset(out, 0,
                  sizeof(std::int16_t) * static_cast<std::size_t>(sample_frames * channels));
      return;
    }
    if (g_tick_frames_left == 0 && !NextTick()) continue;
    const int n = std::min(sample_frames, g_tick_frames_left);
    CopyAtVolume(out, g_tick_samples, n * channels, volume);
    out += n * channels;
    g_tick_samples += n * channels;
    g_tick_frames_left -= n;
    sample_frames -= n;
  }
}

bool OpenOutput(CardCode card) {
  if (card >= kCardSettings.size()) return false;
  AudioOutput* output = SystemAudioOutput();
  if (!output) return false;
  xmp_context xmp = xmp_create_context();
  if (!xmp) return false;
  g_settings = kCardSettings[card];
  g_output = output;
  g_xmp = xmp;
  g_playing = false;
  if (!output->Open(g_settings.rate_hz, g_settings.channels, Mix, nullptr)) {
    xmp_free_context(xmp);
    g_output = nullptr;
    g_xmp = nullptr;
    return false;
  }
  return true;
}

}  // namespace

CardCode PlayerCardInUse() { return g_card_in_use; }
std::uint16_t PlayerLoadResult() { return g_load_result; }
std::uint8_t PlayerVolume() { return g_volume.load(); }

bool PlayerPlaying() {
  if (!IsOpen()) return false;
  AudioLock lock(g_output);
  return g_playing;
}

int PlayerSongPosition() {
  if (!IsOpen()) return -1;
  AudioLock lock(g_output);
  return g_playing ? g_frame_info.pos : -1;
}

int PlayerSongPositionAhead() {
  if (!IsOpen()) return -1;
  AudioLock lock(g_output);
  if (!g_playing) return -1;
  const xmp_frame_info& f = g_frame_info;
  // The next retrace's sound stays within the tick mixed last, or its row goes on.
  if (f.pos < 0 || g_tick_frames_left >= g_settings.rate_hz / kRetracesPerSecond ||
      f.frame + 1 < f.speed)
    return f.pos;
  xmp_module_info info{};
  xmp_get_module_info(g_xmp, &info);
  const xmp_module* mod = info.mod;
  if (f.pattern < 0 || f.pattern >= mod->pat || f.row < 0 || f.row >= f.num_rows) return f.pos;
  // A new row begins: the pattern's last, a break or a jump leads to another position.
  int next = f.row + 1 >= f.num_rows ? f.pos + 1 : f.pos;
  const xmp_pattern* pattern = mod->xxp[f.pattern];
  for (int c = 0; c < mod->chn; ++c) {
    const xmp_event& e = mod->xxt[pattern->index[c]]->event[f.row];
    for (const auto& [type, param] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}}) {
      if (type == 0x0B) next = param;
      if (type == 0x0D && next == f.pos) next = f.pos + 1;
    }
  }
  return next >= mod->len ? mod->rst : next;
}

void PlayerOpen(CardCode card, std::uint16_t port, std::uint8_t irq, std::uint8_t dma) {
  char event[64];
  std::snprintf(event, sizeof event, "PlayerOpen %u %u %u %u", unsigned{card}, unsigned{port},
                unsigned{irq}, unsigned{dma});
  ReportEvent(event);
  // The system's audio output stands in for every card, so port, IRQ and DMA go unused. A
  // second open keeps the first.
  if (IsOpen() || !OpenOutput(card)) return;
  // Card 0 finds the system's output, which plays like the Ultrasound.
  g_card_in_use = card == kCardAuto ? kCardUltrasound : card;
  g_load_result = 0;
  g_loaded = false;
  g_volume.store(kMaxPlayerVolume);
  g_saved_exit = ExitChain::Head();
  ExitChain::SetHead(PlayerClose);
}

void PlayerLoad(std::string_view name) {
  if (IsOpen()) g_load_result = LoadModule(name);
  char event[192];
  std::snprintf(event, sizeof event, "PlayerLoad %.*s %u", static_cast<int>(name.size()),
                name.data(), unsigned{g_load_result});
  ReportEvent(event);
}

void PlayerStart(std::uint16_t loop) {
  char event[32];
  std::snprintf(event, sizeof event, "PlayerStart %u", unsigned{loop});
  ReportEvent(event);
  if (!IsOpen() || !g_loaded) return;
  StopMixing();
  if (xmp_start_player(g_xmp, g_settings.rate_hz, g_settings.channels == 1 ? XMP_FORMAT_MONO : 0) !=
      0) {
    return;
  }
  xmp_set_player(g_xmp, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  xmp_set_player(g_xmp, XMP_PLAYER_MIX, kStereoSeparationPercent);
  std::srand(kRandomWaveformSeed);
  AudioLock lock(g_output);
  g_loop = (loop & 0xFF) != 0;
  g_loop_count_seen = 0;
  g_tick_frames_left = 0;
  g_frame_info = xmp_frame_info{};
  g_frame_info.pos = -1;  // until the first tick is mixed
  g_playing = true;
}

void PlayerSetVolume(std::uint8_t volume) {
  char event[32];
  std::snprintf(event, sizeof event, "PlayerSetVolume %u", unsigned{volume});
  ReportEvent(event);
  if (!IsOpen()) return;
  const std::uint8_t clamped = std::min(volume, kMaxPlayerVolume);
  if (clamped == g_volume.load(std::memory_order_relaxed)) return;
  // The mixes asked for before the change keep the volume they were asked for at.
  g_output->AwaitPulls();
  g_volume.store(clamped, std::memory_order_relaxed);
}

void PlayerStop() {
  ReportEvent("PlayerStop");
  if (!IsOpen()) return;
  StopMixing();
}

namespace {

// Resets the card and frees everything the player holds; back to the state before PlayerOpen.
void ReleasePlayer() {
  StopMixing();
  g_output->Close();
  if (g_loaded) {
    xmp_end_player(g_xmp);
    xmp_release_module(g_xmp);
  }
  xmp_free_context(g_xmp);
  g_xmp = nullptr;
  g_output = nullptr;
  g_loaded = false;
  g_card_in_use = 0;
  g_load_result = 0;
}

}  // namespace

void PlayerClose() {
  // Only the exit chain closes: while PlayerClose is still installed at its head, this is a
  // direct call, and the chain will make the real one.
  if (!IsOpen() || ExitChain::Head() == PlayerClose) return;
  ReportEvent("PlayerClose");
  ReleasePlayer();
  ExitChain::SetHead(g_saved_exit);
  g_saved_exit = nullptr;
}

void PlayerReset() {
  // A run that ends through the exit chain has closed the player. One still open here belongs to
  // a run a host abandoned (a seek starts the program afresh) or to code run outside a run; it is
  // let go of without a trace.
  if (IsOpen()) ReleasePlayer();
  g_saved_exit = nullptr;
  g_module_name.fill('\0');
  g_volume.store(kMaxPlayerVolume);
  g_restart_resets_tempo = false;
  g_loop = false;
  g_loop_count_seen = 0;
}

}  // namespace quob
