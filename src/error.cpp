/*
 * Turns error codes into text through a small constant table and reports the library's version,
 * build configuration and licence from compile-time constants. Nothing here changes at run time,
 * and the returned strings have static storage, so callers must not free them.
 */
#include "qeutil/error.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "internal/cpu_paths.h"
#include "qeutil/strings.h"

namespace {

struct ErrorEntry {
  std::int32_t code;
  const char* message;
};

constexpr ErrorEntry kErrors[] = {
    {QE_ERROR_INVALID_DATA, "Invalid data found when processing input"},
    {QE_ERROR_END_OF_FILE, "End of file"},
    {QE_ERROR_NUMBER_EXPECTED, "Number syntax expected in filename"},
    {QE_ERROR_NOT_IMPLEMENTED, "Not yet implemented in Telvaro, patches welcome"},
};

static_assert(QE_ERROR_NOT_IMPLEMENTED == -1163346256);

// Scans the table in order; null means the code is not listed, which sends qe_strerror to its
// numeric text.
const char* message_of(std::int32_t code) {
  for (const ErrorEntry& entry : kErrors) {
    if (entry.code == code) return entry.message;
  }
  return nullptr;
}

constexpr std::uint32_t kMajor = 50, kMinor = 15, kMicro = 1;
// One byte each for minor and micro: 50 * 65536 + 15 * 256 + 1 = 3280641.
constexpr std::uint32_t kVersion = kMajor << 16 | kMinor << 8 | kMicro;
static_assert(kVersion == 3280641);

// A build with processor-specific paths says so, so that the text stays true.
constexpr char kConfiguration[] =
    "--disable-asm --disable-mmx --disable-mmx2 --enable-shared --enable-static "
    "--enable-memalign-hack --extra-cflags=-fno-common --disable-debug"
#if QE_CPU_PATHS_BUILT
    " --enable-cpu-paths"
#endif
    ;

constexpr char kLicense[] = "MIT License";

}  // namespace

extern "C" {

int qe_strerror(std::int32_t code, char* message_buf, std::size_t message_size) {
  if (const char* message = message_of(code)) {
    qe_strlcpy(message_buf, message, message_size);
    return 0;
  }
  // An unlisted code still gets text, cut to message_size with its terminator; only the -1 tells
  // the caller it was unknown.
  std::snprintf(message_buf, message_size, "Error number %" PRId32 " occurred", code);
  return -1;
}

std::uint32_t qeutil_version(void) { return kVersion; }

const char* qeutil_configuration(void) { return kConfiguration; }

const char* qeutil_license(void) { return kLicense; }

}  // extern "C"
