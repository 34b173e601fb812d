/*
 * Checks qe_strerror against a table of codes with their exact values and texts, then against
 * codes outside the table, and then at every buffer size from zero to just past the full message.
 * The size checks compare whole arrays: strerror_into returns what the call left behind and
 * expected_area builds the wanted picture, so both must keep the same guard width and fill. The
 * remaining tests pin the version, configuration and licence strings.
 */
#include "qeutil/error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct KnownCode {
  std::int32_t code;
  std::int32_t value;  // the number the code must have
  const char* message;
};

const KnownCode kKnownCodes[] = {
    {QE_ERROR_INVALID_DATA, -22, "Invalid data found when processing input"},
    {QE_ERROR_END_OF_FILE, -32, "End of file"},
    {QE_ERROR_NUMBER_EXPECTED, -33, "Number syntax expected in filename"},
    {QE_ERROR_NOT_IMPLEMENTED, -1163346256, "Not yet implemented in Telvaro, patches welcome"},
};

// Neighbours of known codes (-21, -23, -34), known values without their sign (22, 32) and the ends
// of the range, so a lookup by magnitude or by range would fail.
const std::int32_t kUnknownCodes[] = {-5, 22, 32, 0, -1, -21, -23, -34, -1163346255, INT32_MIN, INT32_MAX};

std::string fallback_message(std::int32_t code) { return "Error number " + std::to_string(code) + " occurred"; }

// Runs qe_strerror into a buffer of exactly `size` bytes inside a larger array of
// '#', and returns the whole array so that writes outside the buffer show.
std::string strerror_into(std::int32_t code, std::size_t size, int* result) {
  constexpr std::size_t kGuard = 8;
  std::string area(size + 2 * kGuard, '#');
  *result = qe_strerror(code, area.data() + kGuard, size);
  return area;
}

std::string expected_area(const std::string& message, std::size_t size) {
  constexpr std::size_t kGuard = 8;
  std::string area(size + 2 * kGuard, '#');
  if (size != 0) {
    // One byte is kept back for the terminator: "End of file" at size 5 keeps 4 characters. From
    // size 12 on all 11 fit, and bytes after the terminator must stay '#'.
    const std::size_t kept = std::min(message.size(), size - 1);
    area.replace(kGuard, kept + 1, message.substr(0, kept) + '\0');
  }
  return area;
}

TEST(ErrorCodes, ConstantsAndMessages) {
  EXPECT_EQ(static_cast<std::uint32_t>(QE_ERROR_NOT_IMPLEMENTED), 0xBAA8BEB0u);
  for (const KnownCode& known : kKnownCodes) {
    EXPECT_EQ(known.code, known.value);
    char message[64];
    EXPECT_EQ(qe_strerror(known.code, message, sizeof message), 0) << known.code;
    EXPECT_STREQ(message, known.message);
  }
}

TEST(ErrorCodes, OtherCodesGetTheNumberedFallback) {
  for (std::int32_t code : kUnknownCodes) {
    char message[64];
    EXPECT_EQ(qe_strerror(code, message, sizeof message), -1) << code;
    EXPECT_EQ(message, fallback_message(code));
  }
}

TEST(ErrorCodes, MessagesAreCutToEverySize) {
  for (const KnownCode& known : kKnownCodes) {
    // The last two sizes are the exact fit with its terminator and one spare byte.
    for (std::size_t size = 0; size <= std::strlen(known.message) + 2; size++) {
      int result = 1;
      ASSERT_EQ(strerror_into(known.code, size, &result), expected_area(known.message, size))
          << known.code << " " << size;
      // Cutting the text is not a failure: a known code gives 0 even at size 0.
      ASSERT_EQ(result, 0);
    }
  }
  for (std::int32_t code : kUnknownCodes) {
    const std::string message = fallback_message(code);
    for (std::size_t size = 0; size <= message.size() + 2; size++) {
      int result = 1;
      ASSERT_EQ(strerror_into(code, size, &result), expected_area(message, size)) << code << " " << size;
      ASSERT_EQ(result, -1);
    }
  }
  int result = 1;
  // The offset skips the 8 guard bytes, and the explicit length keeps the terminator in the
  // comparison.
  EXPECT_EQ(strerror_into(QE_ERROR_END_OF_FILE, 5, &result).substr(8, 5), std::string("End \0", 5));
}

// A build with processor-specific paths appends what it adds.
constexpr char kConfiguration[] =
    "--disable-asm --disable-mmx --disable-mmx2 --enable-shared --enable-static "
    "--enable-memalign-hack --extra-cflags=-fno-common --disable-debug"
#if defined(QEUTIL_CPU_PATHS)
    " --enable-cpu-paths"
#endif
    ;

TEST(BuildInformation, VersionConfigurationAndLicence) {
  const std::uint32_t version = qeutil_version();
  // 50 * 65536 + 15 * 256 + 1 = 3280641.
  EXPECT_EQ(version, 3280641u);
  EXPECT_EQ(version >> 16, 50u);
  EXPECT_EQ((version >> 8) & 0xFF, 15u);
  EXPECT_EQ(version & 0xFF, 1u);

  EXPECT_STREQ(qeutil_configuration(), kConfiguration);
  // Compares pointers, not text: repeated calls must return the same address.
  EXPECT_EQ(qeutil_configuration(), qeutil_configuration());

  EXPECT_STREQ(qeutil_license(), "MIT License");
  EXPECT_EQ(qeutil_license(), qeutil_license());
}

TEST(BuildInformation, LicenceNamesTheLicenceFile) {
  const std::string here = __FILE__;
  // Without a slash, rfind gives npos, npos + 1 is 0, and the path becomes "../LICENSE" relative
  // to the working directory.
  std::ifstream file(here.substr(0, here.rfind('/') + 1) + "../LICENSE");
  ASSERT_TRUE(file) << "LICENSE not found beside the tests";
  std::string first_line;
  std::getline(file, first_line);
  EXPECT_EQ(first_line, qeutil_license());
}

}  // namespace
