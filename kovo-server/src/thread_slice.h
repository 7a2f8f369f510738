#pragma once
// How long the kernel lets the calling thread run before another runnable
// thread on its processor gets a turn.
//
//   set_thread_slice(ThreadSlice::kShort);     // the thread that accepts clients
//   set_thread_slice(ThreadSlice::kDefault);   // a thread that works through long tasks
//
// The accepting thread sleeps most of the time and runs briefly. When it
// wakes on a processor where a blocking thread is in the middle of a long
// check, a short slice lets it run at once instead of waiting out the other
// thread's slice, which otherwise adds milliseconds to every new client
// beside a large request. (The connection threads keep the default: under
// full load, preempting the checks at every wake-up costs more throughput
// than it saves.) Threads inherit the setting of the thread that started
// them, so threads for long work set the default back. Kernels without
// per-thread slices refuse or ignore the request, which changes nothing; the
// thread's priority stays what it was.
namespace kovo_server {

enum class ThreadSlice { kDefault, kShort };

void set_thread_slice(ThreadSlice slice) noexcept;

}  // namespace kovo_server
