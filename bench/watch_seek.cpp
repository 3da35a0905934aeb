// quob-watch-seek DATA_DIR TARGET watch|unseen: a seek of quob-watch from the start of intro to
// the retrace TARGET, beside its floor, each timed in the process after everything is set up.
//   watch   the transport as quob-watch drives it: the program run ahead unseen with the music's
//           mixes owed (natively made beside it), the picture at TARGET, then the music ready to
//           go on from there. Prints "PICTURE_SECONDS MUSIC_SECONDS".
//   unseen  the program alone run to TARGET, nothing mixed, nothing shown. Prints "SECONDS".
// The other floor is libxmp alone mixing as many sample frames (quob-mix-peer).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/frame_record.h"
#include "host/transport/transport.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class SeekClient : public quob::TransportClient {
 public:
  void Play(const quob::Pc&, std::uint32_t) override {}
  void Land(const quob::Pc& pc, std::uint32_t) override {
    quob::RenderDisplay(pc, *frame_);
    picture = Clock::now();
  }
  void Idle() override {}
  void Restart(std::uint32_t) override {
    music = Clock::now();
    transport->Quit();
  }

  quob::Transport* transport = nullptr;
  Clock::time_point picture, music;

 private:
  std::unique_ptr<quob::DisplayFrame> frame_ = std::make_unique<quob::DisplayFrame>();
};

class UnseenHost : public quob::Host {
 public:
  explicit UnseenHost(std::uint32_t target) : target_(target) {}
  void OnRetrace(quob::Pc& pc) override {
    if (pc.Retraces() >= target_) throw Reached{};
  }
  void OnConsoleOutput(std::string_view) override {}
  struct Reached {};

 private:
  std::uint32_t target_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "watch") != 0 && std::strcmp(argv[3], "unseen") != 0)) {
    std::fputs("usage: quob-watch-seek DATA_DIR TARGET watch|unseen\n", stderr);
    return 2;
  }
  const auto target = static_cast<std::uint32_t>(std::atol(argv[2]));
  if (std::strcmp(argv[3], "unseen") == 0) {
    UnseenHost host(target);
    const auto start = Clock::now();
    try {
      quob::RunProgram(host, quob::kIntroProgram, argv[1]);
      std::fputs("quob-watch-seek: the program ended before the target\n", stderr);
      return 1;
    } catch (const UnseenHost::Reached&) {
    }
    std::printf("%.6f\n", Seconds(start, Clock::now()));
    return 0;
  }
  SeekClient client;
  quob::Transport transport(quob::kIntroProgram, argv[1], client);
  client.transport = &transport;
  const auto start = Clock::now();
  transport.Run(target);
  if (transport.Shown() != target) {
    std::fputs("quob-watch-seek: the seek did not land on the target\n", stderr);
    return 1;
  }
  std::printf("%.6f %.6f\n", Seconds(start, client.picture), Seconds(start, client.music));
  return 0;
}
