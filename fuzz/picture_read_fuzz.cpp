// The third effect's read of quob.2 on arbitrary bytes: the effect runs its fade and one frame
// (Escape held) over whatever the file holds. The store then holds the file's first 16,000
// bytes over its built-in content.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "effects/picture_store.h"
#include "effects/spinning_shapes.h"
#include "fuzz/fuzz_host.h"
#include "runtime/runtime.h"
#include "show/display.h"

namespace {

void EnterLikeTheShow() {
  quob::SetVideoMode(0x13);
  quob::Screen13::Fill(0, quob::Screen13::kShownBytes, 0);
  quob::SpinningShapes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quob::fuzz::WriteInput(quob::kPictureFileName, data, size);
  quob::ResetPictureStore();
  std::array<std::uint8_t, quob::kPictureStoreBytes> expected = quob::PictureStore;
  std::copy_n(data, std::min<std::size_t>(size, expected.size()), expected.begin());

  quob::fuzz::FuzzHost host;
  host.hold_escape = true;
  const quob::Program program{"fuzz", EnterLikeTheShow, nullptr};
  QUOB_FUZZ_CHECK(quob::RunProgram(host, program, quob::fuzz::WorkDir()) == 0);
  QUOB_FUZZ_CHECK(quob::PictureStore == expected);
  return 0;
}
