#include "host/transport/transport_mix.h"

namespace quob {

#ifdef __EMSCRIPTEN__

TransportMix::TransportMix() = default;

bool TransportMix::Open(int rate_hz, int channels, Pull pull, void* user) {
  owed_ = 0;
  return mixer_.Open(rate_hz, channels, pull, user);
}

void TransportMix::Close() {
  MakeOwed();
  mixer_.Close();
}

void TransportMix::Owe() { ++owed_; }

void TransportMix::MakeOwed() {
  for (; owed_ > 0; --owed_) mixer_.RenderRetrace(block_.data());
}

void TransportMix::DropOwed() { owed_ = 0; }

const TransportMix::Block& TransportMix::EndRetrace() {
  MakeOwed();
  mixer_.RenderRetrace(block_.data());
  return block_;
}

#else

TransportMix::TransportMix() : mixer_(std::make_unique<MixerThread>()) {}

bool TransportMix::Open(int rate_hz, int channels, Pull pull, void* user) {
  return mixer_->Open(rate_hz, channels, pull, user);
}

void TransportMix::Close() { mixer_->Close(); }

void TransportMix::Owe() { mixer_->Mix(/*keep=*/false); }

void TransportMix::MakeOwed() { mixer_->Drain(); }

void TransportMix::DropOwed() {
  // What the thread holds of the left run's player is let go of only once it is done with it.
  mixer_->Forget();
  mixer_->Drain();
}

const TransportMix::Block& TransportMix::EndRetrace() {
  // Heard at once: mixed here, with nothing owed left, saves waking the thread each retrace.
  mixer_->Drain();
  mixer_->MixHere(block_.data());
  return block_;
}

#endif

}  // namespace quob
