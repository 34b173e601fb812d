// The operating-system layer on POSIX systems.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "internal/os.h"

namespace qe::internal::os {

// A signal that interrupts the open causes a retry; any other failure returns a negative value, on
// which seed_from moves to the next device.
int open_read_only(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Short reads continue at out + got: after 3 of 4 bytes, the next call asks for 1. On false, out
// may be partly filled.
bool read_fully(int descriptor, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(descriptor, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

void close_descriptor(int descriptor) { ::close(descriptor); }

namespace {
// Order matters: seed_from reads only the first device that opens.
constexpr const char* kRandomDevices[] = {"/dev/random", "/dev/urandom"};
}  // namespace

std::span<const char* const> random_devices() { return kRandomDevices; }

// The devices are the system's generator here.
bool generator_bytes(std::uint8_t*, std::size_t) { return false; }

std::int64_t clock_nanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Widening before the multiplication keeps the product in 64 bits even where time_t has 32.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t process_id() { return ::getpid(); }

namespace {
// The lock is glibc's own, in libc since 2.34.
constinit pthread_mutex_t g_log_sink_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}  // namespace

// The owning thread may lock again, and must unlock once per lock.
void lock_log_sink() { pthread_mutex_lock(&g_log_sink_mutex); }
void unlock_log_sink() { pthread_mutex_unlock(&g_log_sink_mutex); }

}  // namespace qe::internal::os
