#include "effects/closing_picture.h"

namespace quob {

void ClosingPicture() {}

}  // namespace quob
