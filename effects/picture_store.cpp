#include "effects/picture_store.h"

#include <algorithm>

#include "effects/zoom_trail_art.h"

namespace quob {

namespace {

static_assert(PastePicture.size() + 1000 == kPictureStoreBytes);

// The paste picture, then zeros. PastePicture is constant-initialised, so it is ready before
// this runs.
std::array<std::uint8_t, kPictureStoreBytes> BuiltInContent() {
  std::array<std::uint8_t, kPictureStoreBytes> store{};
  std::copy(PastePicture.begin(), PastePicture.end(), store.begin());
  return store;
}

}  // namespace

std::array<std::uint8_t, kPictureStoreBytes> PictureStore = BuiltInContent();

void ResetPictureStore() { PictureStore = BuiltInContent(); }

}  // namespace quob
