#include <sys/resource.h>

#include "peak_memory.h"

namespace qw::bench {
double peak_memory_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}
}  // namespace qw::bench
