#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/thread_priority.h"

namespace qw {

void lower_this_thread_priority() {
  // On Linux a nice value set for a thread id applies to that thread alone.
  constexpr int kBelowNormal = 5;
  const auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread_id, getpriority(PRIO_PROCESS, thread_id) + kBelowNormal);
}

}  // namespace qw
