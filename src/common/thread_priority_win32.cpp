/*
 * Lowers the calling thread to below-normal priority through the Windows thread API.
 */
#include <windows.h>

#include "common/thread_priority.h"

namespace qw {

void lower_this_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace qw
