#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/free_memory.h"

namespace qw::engine {

void return_free_memory() {
#if defined(__GLIBC__)
  // A trimmed heap costs the next run page faults for what it takes again: trimmed only once the
  // heap keeps more than a full-screen run's worth of blocks (measured on a dense 1920 x 1080 screen:
  // the peak stays near 230 MB, where trimming after every run cost a tenth of the time).
  constexpr std::size_t kWorthReturning = std::size_t{64} << 20;
  if (mallinfo2().fordblks > kWorthReturning) malloc_trim(0);
#endif
}

}  // namespace qw::engine
