// What differs between operating systems, behind one small interface: the
// system's random sources, the fallback seed's clock and process id, and the
// default log sink's lock. src/os/posix.cpp and src/os/windows.cpp implement
// it; the families call only this.
#ifndef QEUTIL_INTERNAL_OS_H
#define QEUTIL_INTERNAL_OS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace qe::internal::os {

// Opens a device or file for reading only; -1 when it cannot be opened. The
// descriptor is not inherited by programs that the caller starts.
int open_read_only(const char* path);

// Reads until `size` bytes have arrived, as a device or pipe may deliver fewer
// per call; false on end of file or an error other than an interruption.
bool read_fully(int descriptor, std::uint8_t* out, std::size_t size);

void close_descriptor(int descriptor);

// The random devices that the system seed tries, in order; none on a system
// where such paths would name ordinary files that anyone may create.
std::span<const char* const> random_devices();

// Fills `out` from the operating system's own generator, on a system that has
// one besides its devices; false when it has none or the call fails.
bool generator_bytes(std::uint8_t* out, std::size_t size);

// The real-time clock in nanoseconds since 1970, and the
// process id: sources of the fallback seed.
std::int64_t clock_nanoseconds();
std::int64_t process_id();

// One process-wide lock for the default log sink, recursive so that a
// context_name that logs on the same thread does not deadlock. It needs no
// set-up: the first call makes it ready.
void lock_log_sink();
void unlock_log_sink();

}  // namespace qe::internal::os

#endif  // QEUTIL_INTERNAL_OS_H
