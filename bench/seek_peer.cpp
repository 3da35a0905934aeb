// The native side of the web page's seek figure: intro through the transport, as quob-watch
// seeks it, without its window. Opened paused at retrace 1, it seeks to each target in turn and
// prints how long each took until the landing's frame was scanned out and hashed (what the page
// does before it draws): "TARGET MILLISECONDS" a line.
//
// Usage: quob-seek-peer DATA_DIR TARGET...

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/frame_record.h"
#include "host/transport/transport.h"
#include "platform/display_frame.h"
#include "show/intro/show_sequence.h"

namespace {

using Clock = std::chrono::steady_clock;

class SeekClient : public quob::TransportClient {
 public:
  explicit SeekClient(std::vector<std::uint32_t> targets) : targets_(std::move(targets)) {}
  void Attach(quob::Transport& t) { transport_ = &t; }

  void Play(const quob::Pc&, std::uint32_t) override {}
  void Land(const quob::Pc& pc, std::uint32_t n) override {
    quob::RenderDisplay(pc, *frame_);
    hash_ ^= quob::HashDisplay(pc, *frame_, record_.data());
    if (next_ > 0) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since_).count();
      std::printf("%u %.3f\n", n, ms);
    }
    if (next_ == targets_.size()) {
      transport_->Quit();
      return;
    }
    since_ = Clock::now();
    transport_->Push(quob::Control::SeekTo(targets_[next_++]));
  }
  void Idle() override {}

  std::uint64_t hash_ = 0;

 private:
  std::vector<std::uint32_t> targets_;
  std::size_t next_ = 0;
  quob::Transport* transport_ = nullptr;
  Clock::time_point since_;
  std::unique_ptr<quob::DisplayFrame> frame_ = std::make_unique<quob::DisplayFrame>();
  std::array<std::uint8_t, quob::kFrameRecordMaxBytes> record_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: quob-seek-peer DATA_DIR TARGET...\n", stderr);
    return 2;
  }
  std::vector<std::uint32_t> targets;
  for (int i = 2; i < argc; ++i) targets.push_back(static_cast<std::uint32_t>(std::atol(argv[i])));
  SeekClient client(targets);
  quob::Transport transport(quob::kIntroProgram, argv[1], client);
  client.Attach(transport);
  return transport.Run(1, {}, true);
}
