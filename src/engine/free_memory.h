// Memory the C library keeps after a model run, handed back to the system.
#pragma once

namespace qw::engine {

// A run allocates tens of megabytes in blocks whose sizes depend on the picture. glibc keeps the
// freed blocks in its heap, where the next runs' differently sized ones rarely fit them, so the
// process grows to well over what any one run needs; Windows' heap returns them on its own.
void return_free_memory();

}  // namespace qw::engine
