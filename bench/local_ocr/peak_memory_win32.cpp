/*
 * On Windows, this process's peak working set in megabytes, or 0 when the query fails.
 */
#include <windows.h>
#include <psapi.h>

#include "peak_memory.h"

namespace qw::bench {
double peak_memory_megabytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  // Converts bytes to megabytes by dividing by 1024 squared, so 52428800 bytes gives 50.0.
  return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}
}  // namespace qw::bench
