#include "host/transport/transport_mix.h"

namespace quob {

bool TransportMix::Open(int rate_hz, int channels, Pull pull, void* user) {
  owed_ = 0;
  return mixer_.Open(rate_hz, channels, pull, user);
}

void TransportMix::Close() {
  MakeOwed();
  mixer_.Close();
}

void TransportMix::MakeOwed() {
  for (; owed_ > 0; --owed_) mixer_.RenderRetrace(block_.data());
}

const TransportMix::Block& TransportMix::EndRetrace() {
  MakeOwed();
  mixer_.RenderRetrace(block_.data());
  return block_;
}

}  // namespace quob
