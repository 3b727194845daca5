// The calling thread's scheduling priority, for work the user is not waiting for.
#pragma once

namespace qw {

// Lowers the calling thread below normal priority, so that the windows and a recognition the user
// waits for go first on a busy machine. Best effort: a refusal leaves the priority as it was.
void lower_this_thread_priority();

}  // namespace qw
