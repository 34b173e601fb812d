// The operating-system layer on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <climits>

#include "internal/os.h"

namespace qe::internal::os {

int open_read_only(const char* path) { return ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

bool read_fully(int descriptor, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t want = size - got < INT_MAX ? size - got : INT_MAX;
    const int n = ::_read(descriptor, out + got, static_cast<unsigned>(want));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void close_descriptor(int descriptor) { ::_close(descriptor); }

// "/dev/random" names \dev\random on the current drive here, an ordinary file
// that any user may create; the seed comes from the system's generator instead.
std::span<const char* const> random_devices() { return {}; }

bool generator_bytes(std::uint8_t* out, std::size_t size) {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(
      ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::int64_t clock_nanoseconds() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  // 100-nanosecond ticks since 1601, counted here from 1970 as elsewhere.
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) * 100;
}

std::int64_t process_id() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

namespace {

// A critical section is recursive but has no static initialiser; the first
// lock makes it ready, exactly once however many threads arrive together, and
// it lives until the process ends.
constinit INIT_ONCE g_log_sink_once = INIT_ONCE_STATIC_INIT;
constinit CRITICAL_SECTION g_log_sink_section{};

BOOL CALLBACK make_log_sink_section(PINIT_ONCE, PVOID, PVOID*) {
  ::InitializeCriticalSection(&g_log_sink_section);
  return TRUE;
}

}  // namespace

void lock_log_sink() {
  ::InitOnceExecuteOnce(&g_log_sink_once, make_log_sink_section, nullptr, nullptr);
  ::EnterCriticalSection(&g_log_sink_section);
}

void unlock_log_sink() { ::LeaveCriticalSection(&g_log_sink_section); }

}  // namespace qe::internal::os
