// quob-mix-peer MODULE frames|buffers [OUT]: the floor under --wav. libxmp alone mixes as many
// sample frames as a whole show's --wav holds (9,377 retraces of 630), with the show's settings:
// 44,100 Hz stereo, spline interpolation, 40 % stereo separation, the module shown to libxmp as
// the player shows it (a Protracker module's tag M!K!, the title blank) at speed 6 and tempo
// 125. frames: tick by tick (xmp_play_frame), as the player mixes; buffers: 630 sample frames
// a call (xmp_play_buffer). With OUT the samples are kept and written there afterwards, to be
// compared with the --wav's own before its fade. Prints "SECONDS SUM": the time from the
// module's loading to the last sample frame mixed, and a sum of samples read so that no mixing
// can be left out. Exits non-zero when the module can't be had.

#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long kSampleFrames = 9377L * 630;
constexpr int kBufferFrames = 630;
constexpr int kSeparationPercent = 40;
constexpr long kOffsetSignature = 1080;
constexpr int kTitleBytes = 20;
constexpr int kRestartAt = 20 + 31 * 30 + 1;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 ||
      (std::strcmp(argv[2], "frames") != 0 && std::strcmp(argv[2], "buffers") != 0)) {
    std::fprintf(stderr, "usage: quob-mix-peer MODULE frames|buffers [OUT]\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<unsigned char> file(8 << 20);
  const long size = static_cast<long>(std::fread(file.data(), 1, file.size(), in));
  std::fclose(in);
  if (size <= kOffsetSignature + 4 || std::memcmp(&file[kOffsetSignature], "M.K.", 4) != 0) {
    std::fprintf(stderr, "%s: not a 31-instrument M.K. module\n", argv[1]);
    return 2;
  }
  std::memcpy(&file[kOffsetSignature], "M!K!", 4);
  std::memset(file.data(), 0, kTitleBytes);

  const auto start = std::chrono::steady_clock::now();
  xmp_context xmp = xmp_create_context();
  if (xmp_load_module_from_memory(xmp, file.data(), size) != 0) {
    std::fprintf(stderr, "%s: libxmp could not load it\n", argv[1]);
    return 2;
  }
  xmp_module_info info{};
  xmp_get_module_info(xmp, &info);
  const int song_length = file[kRestartAt - 1];
  const int restart = file[kRestartAt] < song_length ? file[kRestartAt] : 0;
  if (info.mod->rst != restart || info.mod->spd != 6 || info.mod->bpm != 125) {
    info.mod->rst = restart;
    info.mod->spd = 6;
    info.mod->bpm = 125;
    xmp_scan_module(xmp);
  }
  if (xmp_start_player(xmp, kRate, 0) != 0) return 2;
  xmp_set_player(xmp, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  xmp_set_player(xmp, XMP_PLAYER_MIX, kSeparationPercent);
  std::srand(1);

  const bool keep = argc == 4;
  std::vector<std::int16_t> kept(keep ? static_cast<std::size_t>(kSampleFrames) * 2 : 0);
  std::int16_t buffer[kBufferFrames * 2];
  std::uint64_t sum = 0;
  long done = 0;
  if (std::strcmp(argv[2], "buffers") == 0) {
    while (done < kSampleFrames) {
      if (xmp_play_buffer(xmp, buffer, sizeof buffer, 0) != 0) break;
      const long n = std::min<long>(kBufferFrames, kSampleFrames - done);
      if (keep) std::memcpy(&kept[static_cast<std::size_t>(done) * 2], buffer, n * 4);
      sum += static_cast<std::uint16_t>(buffer[0]);
      done += n;
    }
  } else {
    xmp_frame_info frame{};
    while (done < kSampleFrames) {
      if (xmp_play_frame(xmp) != 0) break;
      xmp_get_frame_info(xmp, &frame);
      const auto* samples = static_cast<const std::int16_t*>(frame.buffer);
      const long n = std::min<long>(frame.buffer_size / 4, kSampleFrames - done);
      if (keep) std::memcpy(&kept[static_cast<std::size_t>(done) * 2], samples, n * 4);
      sum += static_cast<std::uint16_t>(samples[0]);
      done += n;
    }
  }
  const std::chrono::duration<double> mixing = std::chrono::steady_clock::now() - start;
  xmp_end_player(xmp);
  xmp_release_module(xmp);
  xmp_free_context(xmp);
  if (done < kSampleFrames) {
    std::fprintf(stderr, "quob-mix-peer: the song ended after %ld sample frames\n", done);
    return 1;
  }
  if (keep) {
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(kept.data(), 2, kept.size(), out) != kept.size() ||
        std::fclose(out) != 0) {
      std::perror(argv[3]);
      return 1;
    }
  }
  std::printf("%.6f %llu\n", mixing.count(), static_cast<unsigned long long>(sum));
  return 0;
}
