#pragma once

namespace quob {

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned UsableCpus();

}  // namespace quob
