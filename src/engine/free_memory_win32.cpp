/*
 * Windows builds' return_free_memory: it does nothing, leaving freed memory to the heap.
 */
#include "engine/free_memory.h"

namespace qw::engine {

void return_free_memory() {}

}  // namespace qw::engine
