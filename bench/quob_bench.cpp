// quob-bench: what a frame of each effect costs on the emulated PC, the show as a whole, the
// frame hash and scan-out behind --hashes, the PNG writer behind --png, the capture's mixer, and
// a seek of quob-watch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effects/closing_picture.h"
#include "effects/mirrored_plasma.h"
#include "effects/point_swarm.h"
#include "effects/spinning_shapes.h"
#include "effects/zoom_trail.h"
#include "host/capture/part_pool.h"
#include "host/capture/png_writer.h"
#include "host/crt_look.h"
#include "host/frame_record.h"
#include "host/frame_words.h"
#include "host/pacing.h"
#include "host/refresh_plan.h"
#include "host/sharp_scaler.h"
#include "host/transport/transport.h"
#include "host/virtual_clock_audio.h"
#include "infoview/infoview.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "player/module_player.h"
#include "runtime/runtime.h"
#include "show/display.h"
#include "show/intro/show_sequence.h"

namespace quob {
namespace {

// Runs programs on the virtual clock and does nothing at a retrace but count it, so that what is
// timed is the program and the emulated machine alone. With mix set it also pulls the music as
// the capture does, kSampleFramesPerRetrace sample frames a retrace.
class CountingHost : public Host {
 public:
  explicit CountingHost(bool mix = false) : mix_(mix) {}
  void OnRetrace(Pc&) override {
    ++retraces;
    if (mix_) audio_.RenderRetrace(block_.data());
  }
  void OnConsoleOutput(std::string_view) override {}
  AudioOutput* Audio() override { return mix_ ? &audio_ : nullptr; }

  std::uint64_t retraces = 0;

 private:
  bool mix_;
  VirtualClockAudio audio_;
  std::array<std::int16_t, kSampleFramesPerRetrace * VirtualClockAudio::kChannels> block_{};
};

// Per-frame figures: "frame" is the time per retrace, "x_realtime" how many times faster than the
// 70 Hz display the run went.
void ReportFrames(benchmark::State& state, std::uint64_t retraces) {
  const double frames = static_cast<double>(retraces);
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] =
      benchmark::Counter(frames / kRetracesPerSecond, benchmark::Counter::kIsRate);
}

// A whole effect from its mode set to its return, as the show runs it, divided by the retraces it
// took: each effect's set-up is part of the cost of its frames.
void RunEffect(benchmark::State& state, void (*effect)()) {
  const Program program{"bench", effect, kIntroProgram.reset};
  std::uint64_t retraces = 0;
  for (auto _ : state) {
    CountingHost host;
    benchmark::DoNotOptimize(RunProgram(host, program, QUOB_DATA_DIR));
    retraces += host.retraces;
  }
  ReportFrames(state, retraces);
}

void BM_EffectFrame(benchmark::State& state, void (*effect)()) { RunEffect(state, effect); }
BENCHMARK_CAPTURE(BM_EffectFrame, PointSwarm, PointSwarm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EffectFrame, ZoomTrail, ZoomTrail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EffectFrame, SpinningShapes, SpinningShapes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EffectFrame, MirroredPlasma, MirroredPlasma)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EffectFrame, ClosingPicture, ClosingPicture)->Unit(benchmark::kMillisecond);

// The whole intro (pause, five effects, end) with no music and nothing recorded.
void BM_WholeShow(benchmark::State& state) {
  std::uint64_t retraces = 0;
  for (auto _ : state) {
    CountingHost host;
    benchmark::DoNotOptimize(RunProgram(host, kIntroProgram, QUOB_DATA_DIR));
    retraces += host.retraces;
  }
  ReportFrames(state, retraces);
}
BENCHMARK(BM_WholeShow)->Unit(benchmark::kMillisecond);

// The same with the music mixed as the capture mixes it, whether or not it writes --wav.
void BM_WholeShowWithMusic(benchmark::State& state) {
  std::uint64_t retraces = 0;
  for (auto _ : state) {
    CountingHost host(/*mix=*/true);
    benchmark::DoNotOptimize(RunProgram(host, kIntroProgram, QUOB_DATA_DIR));
    retraces += host.retraces;
  }
  ReportFrames(state, retraces);
}
BENCHMARK(BM_WholeShowWithMusic)->Unit(benchmark::kMillisecond);

// The mixer alone: the show's module playing for a whole show's length while the program only
// waits for the retrace. x_realtime is seconds of music mixed per second.
constexpr int kMixerRetraces = 9377;
void MusicOnly() {
  PlayerOpen(kCardAuto, 0, 0, 0);
  PlayerLoad(kModuleFileName);
  PlayerStart(1);
  PlayerSetVolume(kMaxPlayerVolume);
  for (int i = 0; i < kMixerRetraces; ++i) WaitRetrace();
  PlayerStop();
}
void BM_Mixer(benchmark::State& state) {
  const Program program{"bench", MusicOnly, nullptr};
  std::uint64_t retraces = 0;
  for (auto _ : state) {
    CountingHost host(/*mix=*/true);
    benchmark::DoNotOptimize(RunProgram(host, program, QUOB_DATA_DIR));
    if (PlayerLoadResult() != 0 && PlayerCardInUse() == 0)
      state.SkipWithError("the module did not play");
    retraces += host.retraces;
  }
  ReportFrames(state, retraces);
}
BENCHMARK(BM_Mixer)->Unit(benchmark::kMillisecond);

// A display to scan out and hash: the machine as the show leaves it at a given retrace.
struct ShownAt {
  explicit ShownAt(const Program& program, std::uint32_t retrace, const char* dir) {
    struct StopHost : CountingHost {
      std::uint32_t stop = 0;
      bool BreakRequested() override { return retraces >= stop; }
    } host;
    host.stop = retrace;
    RunProgram(host, program, dir);
  }
};

std::unique_ptr<DisplayFrame> g_frame = std::make_unique<DisplayFrame>();
std::vector<std::uint8_t> g_record(kFrameRecordMaxBytes);

// Mid-plasma (320 x 200 graphics, rows in place) and mid-notes (720 x 400 text).
constexpr std::uint32_t kGraphicsRetrace = 8000;
constexpr std::uint32_t kTextRetrace = 500;

void BM_HashBytes(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
  for (auto _ : state) benchmark::DoNotOptimize(HashBytes(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// A graphics record and a text record from byte 8 on.
BENCHMARK(BM_HashBytes)->Arg(8 + 768 + 320 * 200)->Arg(8 + 768 + 720 * 400 + 4000);

// What --hashes does per retrace today: scan out, encode the record, hash it.
void BM_RenderEncodeHash(benchmark::State& state, const Program* program, std::uint32_t retrace,
                         const char* dir) {
  ShownAt shown(*program, retrace, dir);
  std::size_t size = 0;
  for (auto _ : state) {
    RenderDisplay(g_pc, *g_frame);
    size = EncodeFrameRecord(*g_frame, g_record.data());
    benchmark::DoNotOptimize(HashBytes(g_record.data() + 8, size - 8));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (size - 8)));
}
BENCHMARK_CAPTURE(BM_RenderEncodeHash, Graphics, &kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
BENCHMARK_CAPTURE(BM_RenderEncodeHash, Text, &kInfoviewProgram, kTextRetrace, ".");

// The same hash read straight from video memory where the rows lie in place.
void BM_HashDisplay(benchmark::State& state, const Program* program, std::uint32_t retrace,
                    const char* dir) {
  ShownAt shown(*program, retrace, dir);
  for (auto _ : state) benchmark::DoNotOptimize(HashDisplay(g_pc, *g_frame, g_record.data()));
}
BENCHMARK_CAPTURE(BM_HashDisplay, Graphics, &kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
BENCHMARK_CAPTURE(BM_HashDisplay, Text, &kInfoviewProgram, kTextRetrace, ".");

// The peer of BM_HashDisplay/Graphics: the same hash written as one plain loop, lanes in locals,
// over one buffer holding the same bytes.
std::uint64_t PlainHash(const std::uint8_t* p, std::size_t size) {
  constexpr std::uint64_t kMulA = 0x9E3779B185EBCA87ull, kMulB = 0xC2B2AE3D27D4EB4Full;
  auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  auto mix = [](std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0x9E3779B185EBCA87ull;
    return h ^ (h >> 32);
  };
  std::uint64_t lane[8];
  for (int k = 0; k < 8; ++k) lane[k] = kMulA * static_cast<std::uint64_t>(k + 1);
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    for (int k = 0; k < 8; ++k) {
      std::uint64_t v;
      std::memcpy(&v, p + i + 8 * k, 8);
      lane[k] = rotl((lane[k] ^ v) * kMulB, 29);
    }
  }
  std::uint64_t h = size;
  for (int k = 0; k < 8; ++k) h = rotl(h ^ mix(lane[k]), 23) * kMulA;
  for (; i < size; ++i) h = rotl(h ^ (p[i] * kMulA), 11) * kMulB;
  return mix(h);
}
void BM_PlainHash(benchmark::State& state) {
  ShownAt shown(kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
  RenderDisplay(g_pc, *g_frame);
  const std::size_t size = EncodeFrameRecord(*g_frame, g_record.data());
  const std::vector<std::uint8_t> bytes(g_record.begin() + 8, g_record.begin() + size);
  if (PlainHash(bytes.data(), bytes.size()) != HashDisplay(g_pc, *g_frame, g_record.data())) {
    state.SkipWithError("not the frame hash");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(PlainHash(bytes.data(), bytes.size()));
}
BENCHMARK(BM_PlainHash);

// --raw's scan-out of a 320 x 200 frame, and its floor: one plain copy of the shown bytes.
void BM_ScanOut(benchmark::State& state) {
  ShownAt shown(kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
  for (auto _ : state) {
    RenderDisplay(g_pc, *g_frame);
    benchmark::DoNotOptimize(g_frame->pixels.data());
  }
}
BENCHMARK(BM_ScanOut);
void BM_PlainCopy(benchmark::State& state) {
  std::vector<std::uint8_t> from(320 * 200, 7);
  for (auto _ : state) {
    std::memcpy(g_frame->pixels.data(), from.data(), from.size());
    benchmark::DoNotOptimize(g_frame->pixels.data());
  }
}
BENCHMARK(BM_PlainCopy);

// What --png does per retrace: scan out and write one indexed PNG file.
void BM_RenderPng(benchmark::State& state, const Program* program, std::uint32_t retrace,
                  const char* dir) {
  ShownAt shown(*program, retrace, dir);
  const std::string path =
      (std::filesystem::temp_directory_path() / "quob-bench-frame.png").string();
  std::string error;
  for (auto _ : state) {
    RenderDisplay(g_pc, *g_frame);
    if (!WriteIndexedPng(path, *g_frame, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK_CAPTURE(BM_RenderPng, Graphics, &kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderPng, Text, &kInfoviewProgram, kTextRetrace, ".")
    ->Unit(benchmark::kMicrosecond);

// The sharp scaler of the video export and the live window's processor path, on a plasma frame:
// to packed RGB at the export's default size, and to a 32-bit window surface at the window's.
void BM_SharpScale(benchmark::State& state, int width, int height, SharpScaler::Layout layout) {
  ShownAt shown(kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
  RenderDisplay(g_pc, *g_frame);
  SharpScaler scaler(width, height);
  const std::size_t pitch =
      static_cast<std::size_t>(width) * (layout == SharpScaler::Layout::kRgb ? 3 : 4);
  std::vector<std::uint8_t> out(pitch * static_cast<std::size_t>(height));
  for (auto _ : state) {
    scaler.ScaleInto(*g_frame, out.data(), pitch, layout);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(BM_SharpScale, Export1440x1080Rgb, 1440, 1080, SharpScaler::Layout::kRgb)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SharpScale, Window960x720Bgrx, 960, 720, SharpScaler::Layout::kBgrx)
    ->Unit(benchmark::kMicrosecond);

// The export's scaling in parts on a pool of threads, as --video runs it (wall time per frame).
// The CRT look over a frame scaled into the window's surface, as the processor's path lays it:
// the glow made, spread over the box and added with the scan lines. Beside it, BM_SharpScale's
// figure at the same size is the scaling alone.
void BM_CrtLook(benchmark::State& state, int width, int height) {
  ShownAt shown(kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
  RenderDisplay(g_pc, *g_frame);
  SharpScaler scaler(width, height);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  scaler.ScaleInto(*g_frame, out.data(), static_cast<std::size_t>(width) * 4,
                   SharpScaler::Layout::kBgrx);
  CrtLook crt;
  for (auto _ : state) {
    crt.MakeGlow(*g_frame);
    crt.Spread(width, height, SharpScaler::Layout::kBgrx);
    crt.Apply(out.data(), static_cast<std::size_t>(width) * 4, 0, crt.BoxRows());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(BM_CrtLook, Window960x720Bgrx, 960, 720)->Unit(benchmark::kMicrosecond);

void BM_SharpScaleParts(benchmark::State& state, int width, int height) {
  ShownAt shown(kIntroProgram, kGraphicsRetrace, QUOB_DATA_DIR);
  RenderDisplay(g_pc, *g_frame);
  const int parts = static_cast<int>(state.range(0));
  SharpScaler scaler(width, height, parts);
  PartPool pool(scaler.Parts());
  for (auto _ : state) {
    scaler.Begin(*g_frame);
    pool.Run([](void* s, int part) { static_cast<SharpScaler*>(s)->ScalePart(part); }, &scaler);
    benchmark::DoNotOptimize(scaler.Frame());
  }
}
BENCHMARK_CAPTURE(BM_SharpScaleParts, 1440x1080, 1440, 1080)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SharpScaleParts, 2880x2160, 2880, 2160)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The live window's own work on the processor on the graphics card's path, over the whole show:
// each retrace it shows made into words and copied to where the card takes it (a stand-in
// buffer here), the card's drawing left out. Today's presenter does that for every retrace;
// following a display's refreshes, the presentation rule decides at each refresh of a fake
// refresh clock (its k-th refresh at k/hz s on the show's clock) whether the picture is new, the
// same (the card draws what it holds again) or not yet due. Blended, the card mixes the
// retraces it holds, each uploaded once (blend 1), as the window does; blend 2 is the mix made
// on the processor instead, as a screenshot or the processor's path makes it. The floor is the
// show with no presenter at all (hz -1).
class PresentingHost : public Host {
 public:
  PresentingHost(int hz, int blend)
      : hz_(hz),
        blend_(blend),
        frame_(std::make_unique<DisplayFrame>()),
        words_(std::size_t{DisplayFrame::kMaxWidth} * DisplayFrame::kMaxHeight),
        texture_(words_.size()) {
    plan_.SetBlend(blend != 0);
  }
  void OnRetrace(Pc& pc) override {
    ++retraces;
    if (hz_ < 0) return;
    if (hz_ == 0) {
      RenderDisplay(pc, *frame_);
      FrameWords(*frame_, WordOrder::kArgb, words_.data());
      Upload(*frame_, words_.data());
      return;
    }
    const std::int64_t period = kNanosecondsPerSecond / hz_;
    plan_.Reached(pc.Retraces(), pc);
    for (;;) {
      const RefreshPlan::Step step = plan_.Plan(refreshes * period, period);
      if (step == RefreshPlan::Step::kLater) break;
      ++refreshes;
      if (step != RefreshPlan::Step::kNew) continue;
      if (blend_ == 2) {
        const RgbFrame& mixed = plan_.Shown();
        std::memcpy(texture_.data(), mixed.rgb.data(), std::size_t{mixed.width} * mixed.height * 3);
        benchmark::DoNotOptimize(texture_.data());
        ++uploads;
        continue;
      }
      for (int k = 0; k < plan_.PartCount(); ++k) {
        const RefreshPlan::Part part = plan_.PartAt(k);
        if (std::find(kept_.begin(), kept_.end(), part.stamp) != kept_.end()) continue;
        kept_[next_kept_++ % kept_.size()] = part.stamp;
        Upload(*part.frame, plan_.PartWords(k));
      }
    }
  }
  void OnConsoleOutput(std::string_view) override {}

  std::uint64_t retraces = 0;
  std::int64_t refreshes = 0;
  std::uint64_t uploads = 0;

 private:
  void Upload(const DisplayFrame& frame, const std::uint32_t* words) {
    std::memcpy(texture_.data(), words, std::size_t{frame.width} * frame.height * 4);
    benchmark::DoNotOptimize(texture_.data());
    ++uploads;
  }

  int hz_;
  int blend_;
  RefreshPlan plan_;
  std::unique_ptr<DisplayFrame> frame_;
  std::vector<std::uint32_t> words_;
  std::vector<std::uint32_t> texture_;
  std::array<std::uint64_t, RefreshPlan::kKept> kept_{};  // the retraces the card holds
  std::size_t next_kept_ = 0;
};

void BM_Presenter(benchmark::State& state) {
  const int hz = static_cast<int>(state.range(0));
  const int blend = static_cast<int>(state.range(1));
  std::uint64_t retraces = 0, uploads = 0;
  std::int64_t refreshes = 0;
  for (auto _ : state) {
    PresentingHost host(hz, blend);
    benchmark::DoNotOptimize(RunProgram(host, kIntroProgram, QUOB_DATA_DIR));
    retraces += host.retraces;
    uploads += host.uploads;
    refreshes += host.refreshes;
  }
  ReportFrames(state, retraces);
  state.counters["uploads"] =
      benchmark::Counter(static_cast<double>(uploads), benchmark::Counter::kAvgIterations);
  state.counters["refreshes"] =
      benchmark::Counter(static_cast<double>(refreshes), benchmark::Counter::kAvgIterations);
}
// (hz, blend): the floor, today's presenter, then the rule at 60 and 144 Hz, plain, blended by
// the card and blended on the processor.
BENCHMARK(BM_Presenter)
    ->ArgNames({"hz", "blend"})
    ->Args({-1, 0})
    ->Args({0, 0})
    ->Args({60, 0})
    ->Args({144, 0})
    ->Args({60, 1})
    ->Args({144, 1})
    ->Args({60, 2})
    ->Args({144, 2})
    ->Unit(benchmark::kMillisecond);

// A seek of quob-watch to a retrace of intro: the transport runs the program from its start on
// the virtual clock with the mixes owed (made beside it on the mixer's thread), shows the
// picture at the target, then waits for the owed mixes, as the watch does. picture_ms is the
// time to the picture, music_ms to the music's being ready to go on from the target (goals: 150
// and 250 ms on one core).
class SeekClient : public TransportClient {
 public:
  using Clock = std::chrono::steady_clock;

  void Play(const Pc&, std::uint32_t) override {}
  void Land(const Pc& pc, std::uint32_t) override {
    RenderDisplay(pc, *g_frame);
    picture = Clock::now();
  }
  void Idle() override {}
  void Restart(std::uint32_t) override {
    music = Clock::now();
    transport->Quit();
  }

  Transport* transport = nullptr;
  Clock::time_point picture, music;
};

void BM_WatchSeek(benchmark::State& state) {
  const auto target = static_cast<std::uint32_t>(state.range(0));
  double picture_ms = 0, music_ms = 0;
  for (auto _ : state) {
    SeekClient client;
    Transport transport(kIntroProgram, QUOB_DATA_DIR, client);
    client.transport = &transport;
    const auto start = SeekClient::Clock::now();
    transport.Run(target);
    if (transport.Shown() != target) state.SkipWithError("the seek did not land on the target");
    const std::chrono::duration<double, std::milli> picture = client.picture - start;
    const std::chrono::duration<double, std::milli> music = client.music - start;
    picture_ms += picture.count();
    music_ms += music.count();
    state.SetIterationTime(music.count() / 1000);
  }
  state.counters["picture_ms"] = benchmark::Counter(picture_ms, benchmark::Counter::kAvgIterations);
  state.counters["music_ms"] = benchmark::Counter(music_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WatchSeek)
    ->Arg(700)
    ->Arg(3720)
    ->Arg(9000)
    ->Arg(9376)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quob

BENCHMARK_MAIN();
