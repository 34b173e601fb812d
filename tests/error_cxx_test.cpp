// The library's codes as std::error_code: messages from qe_strerror, the
// category, and qe::Errc.
#include "qeutil/error.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <system_error>

namespace {

std::string c_message(int code) {
  // The buffer starts uninitialised and the return value of qe_strerror is ignored, so this counts
  // on a terminated text being written for unknown codes as well.
  char text[256];
  qe_strerror(code, text, sizeof text);
  return text;
}

TEST(ErrorCxx, MessagesAreTheCLayers) {
  // Besides the named codes, the list has an arbitrary negative number, zero, a positive number
  // and both ends of int, so that value() is seen to keep the number unchanged.
  for (int code : {QE_ERROR_INVALID_DATA, QE_ERROR_END_OF_FILE, QE_ERROR_NUMBER_EXPECTED, QE_ERROR_NOT_IMPLEMENTED, -5,
                   0, 22, INT_MIN, INT_MAX}) {
    const std::error_code error = qe::make_error_code(code);
    EXPECT_EQ(error.value(), code);
    // Error categories compare by address, so equal codes need this one shared object.
    EXPECT_EQ(&error.category(), &qe::error_category());
    EXPECT_EQ(error.message(), c_message(code)) << code;
  }
  EXPECT_EQ(qe::make_error_code(QE_ERROR_END_OF_FILE).message(), "End of file");
  EXPECT_STREQ(qe::error_category().name(), "qeutil");
  const std::system_error thrown(qe::make_error_code(QE_ERROR_INVALID_DATA), "decoding");
  // The standard leaves the exact layout of what() open, hence a search for the message instead of
  // a full comparison.
  EXPECT_NE(std::string(thrown.what()).find(c_message(QE_ERROR_INVALID_DATA)), std::string::npos) << thrown.what();
}

TEST(ErrorCxx, ErrcNamesTheCodes) {
  // Compiles only while Errc is registered as an error code enum, which allows the implicit
  // conversion.
  const std::error_code end = qe::Errc::end_of_file;
  EXPECT_EQ(end, qe::make_error_code(QE_ERROR_END_OF_FILE));
  EXPECT_EQ(static_cast<int>(qe::Errc::invalid_data), QE_ERROR_INVALID_DATA);
  EXPECT_EQ(static_cast<int>(qe::Errc::number_expected), QE_ERROR_NUMBER_EXPECTED);
  EXPECT_EQ(static_cast<int>(qe::Errc::not_implemented), QE_ERROR_NOT_IMPLEMENTED);
  EXPECT_TRUE(end == qe::Errc::end_of_file);
  EXPECT_FALSE(end == qe::Errc::invalid_data);
  // The same number in another category is another error.
  EXPECT_NE(end, std::error_code(QE_ERROR_END_OF_FILE, std::generic_category()));
  // std::errc makes an error condition, so this comparison asks the categories for equivalence,
  // not just equal numbers.
  EXPECT_FALSE(qe::make_error_code(QE_ERROR_INVALID_DATA) == std::errc::invalid_argument);
}

}  // namespace
