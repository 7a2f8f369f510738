#include "thread_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kovo_server {

namespace {

// The argument of the sched_setattr system call, which the C library does
// not declare.
struct SchedAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

// The shortest slice the kernel grants; 0 asks for its default.
constexpr std::uint64_t kShortSliceNanoseconds = 100'000;

}  // namespace

void set_thread_slice(ThreadSlice slice) noexcept {
  const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return;
  SchedAttributes attributes{};
  attributes.size = sizeof(attributes);
  attributes.policy = SCHED_OTHER;
  attributes.nice = nice;
  attributes.runtime = slice == ThreadSlice::kShort ? kShortSliceNanoseconds : 0;
  (void)::syscall(SYS_sched_setattr, tid, &attributes, 0u);
}

}  // namespace kovo_server
