/** @file
 * The library's error codes for C++: qe::error_category, qe::make_error_code
 * and qe::Errc, so that the codes work with `std::error_code` and
 * `std::system_error`.
 *
 * @code
 * std::error_code error = qe::make_error_code(QE_ERROR_END_OF_FILE);
 * std::string text = error.message();          // "End of file", from qe_strerror
 * if (error == qe::Errc::end_of_file) { ... }
 * @endcode
 *
 * The category compares the library's codes with nothing but themselves: its
 * codes are not equivalent to any `std::errc` condition. Its messages are
 * qe_strerror's, also the fallback "Error number N occurred" for a code
 * without a message of its own. The category is one object for the whole
 * program, made on first use and safe to use from any thread. */
#ifndef QEUTIL_ERROR_HPP
#define QEUTIL_ERROR_HPP

#include <string>
#include <system_error>
#include <type_traits>

#include "qeutil/error.h"

namespace qe {

/** Errc names the library's own error codes, with their values. Any other
 * int is a code too: the enumeration holds every int. A qe::Errc converts to
 * a `std::error_code` in the library's category and compares with one. */
enum class Errc : int {
  invalid_data = QE_ERROR_INVALID_DATA,          ///< "Invalid data found when processing input"
  end_of_file = QE_ERROR_END_OF_FILE,            ///< "End of file"
  number_expected = QE_ERROR_NUMBER_EXPECTED,    ///< "Number syntax expected in filename"
  not_implemented = QE_ERROR_NOT_IMPLEMENTED,    ///< a feature that is missing
};

namespace detail {

/// The category of the library's codes.
class ErrorCategory final : public std::error_category {
 public:
  constexpr ErrorCategory() noexcept = default;
  const char* name() const noexcept override { return "qeutil"; }
  std::string message(int code) const override {
    // Room for the longest message of its own and for any code in the
    // fallback text, which qe_strerror cuts to fit in any case.
    char text[64];
    qe_strerror(code, text, sizeof text);
    return text;
  }
};

}  // namespace detail

/** error_category returns the category of the library's codes, named
 * "qeutil"; message(code) is the text of qe_strerror. */
[[nodiscard]] inline const std::error_category& error_category() noexcept {
  static const detail::ErrorCategory category;
  return category;
}

/** make_error_code returns `code`, one of the library's codes (a negative
 * int), in the library's category. */
[[nodiscard]] inline std::error_code make_error_code(int code) noexcept { return {code, error_category()}; }

/** make_error_code returns `code` in the library's category; it lets a
 * qe::Errc stand wherever a `std::error_code` is taken. */
[[nodiscard]] inline std::error_code make_error_code(Errc code) noexcept {
  return make_error_code(static_cast<int>(code));
}

}  // namespace qe

/// @cond
// A qe::Errc converts to a std::error_code and compares with one.
template <>
struct std::is_error_code_enum<qe::Errc> : std::true_type {};
/// @endcond

#endif  // QEUTIL_ERROR_HPP
