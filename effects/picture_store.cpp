#include "effects/picture_store.h"

namespace quob {

std::array<std::uint8_t, kPictureStoreBytes> PictureStore{};

void ResetPictureStore() { PictureStore.fill(0); }

}  // namespace quob
