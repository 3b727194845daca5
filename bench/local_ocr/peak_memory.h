// The most memory this process has held at once (resident set / peak working set), in megabytes.
#pragma once

namespace qw::bench {
double peak_memory_megabytes();
}
