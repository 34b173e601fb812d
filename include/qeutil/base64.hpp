/** @file
 * Base64 (RFC 4648, section 4) for C++: qe::base64_encode and
 * qe::base64_decode.
 *
 * @code
 * std::string text = qe::base64_encode(bytes);              // "=" padded
 * std::optional<std::vector<std::uint8_t>> back = qe::base64_decode(text);
 * @endcode
 *
 * The decoder takes the text with its length, so it needs no terminating NUL;
 * otherwise it reads as qe_base64_decode does. Both functions allocate their
 * result; when memory runs out they end the program, as the standard
 * containers do without exceptions. Nothing is shared: any number of threads
 * may call them at once. */
#ifndef QEUTIL_BASE64_HPP
#define QEUTIL_BASE64_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qeutil/base64.h"
#include "qeutil/bytes.hpp"

namespace qe {

namespace detail {

/// The most input bytes that one qe_base64_encode call takes, a multiple of 3
/// so that only the last piece is padded.
inline constexpr std::size_t kBase64EncodePiece = 1073741822 / 3 * 3;
/// The most characters that one qe_base64_decode call reads, a multiple of 4
/// so that every piece ends on a whole group.
inline constexpr std::size_t kBase64DecodePiece = std::size_t{1} << 30;

/// base64_encode with the input fed in pieces of `piece` bytes (a multiple of 3).
inline std::string base64_encode_in_pieces(ByteView bytes, std::size_t piece) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  std::size_t at = 0;
  for_each_piece<std::size_t>(bytes, piece, [&](const std::uint8_t* data, std::size_t size) {
    const std::size_t length = 4 * ((size + 2) / 3);
    // The text's NUL goes where the next piece starts, or into the string's
    // own terminator after the last.
    [[maybe_unused]] const char* written =
        qe_base64_encode(text.data() + at, static_cast<int>(length + 1), data, static_cast<int>(size));
    assert(written != nullptr);
    at += length;
  });
  return text;
}

/// base64_decode with the text read in pieces of `piece` characters (a
/// multiple of 4).
inline std::optional<std::vector<std::uint8_t>> base64_decode_in_pieces(std::string_view text, std::size_t piece) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Decoding ends at the first "=", whatever follows it.
  text = text.substr(0, text.find('='));
  // The text and a NUL, decoded in place: each byte is stored behind the
  // character being read, and each piece's bytes are then moved down behind
  // those of the pieces before.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() + 1);
  bytes.assign(text.begin(), text.end());
  bytes.push_back(0);
  std::size_t decoded = 0;
  for (std::size_t start = 0; start < text.size(); start += piece) {
    const std::size_t length = text.size() - start < piece ? text.size() - start : piece;
    std::uint8_t* chars = bytes.data() + start;
    const std::uint8_t after = chars[length];
    chars[length] = 0;
    const int produced = qe_base64_decode(chars, reinterpret_cast<const char*>(chars), static_cast<int>(length));
    chars[length] = after;
    if (produced < 0) return std::nullopt;
    std::memmove(bytes.data() + decoded, chars, static_cast<std::size_t>(produced));
    decoded += static_cast<std::size_t>(produced);
  }
  bytes.resize(decoded);
  return bytes;
}

}  // namespace detail

/** base64_encode returns the Base64 text of `bytes`, padded with "=" to a
 * multiple of four characters: 4 * ((bytes.size() + 2) / 3) of them. */
[[nodiscard]] inline std::string base64_encode(ByteView bytes) {
  return detail::base64_encode_in_pieces(bytes, detail::kBase64EncodePiece);
}

/** base64_decode returns the bytes of the Base64 text `text`, or nothing when
 * it holds a NUL anywhere or, before its first "=", a character outside the
 * alphabet (white space, "-" and "_" included). As with qe_base64_decode, decoding ends at the first
 * "=" and the padding is neither required nor examined: four characters give
 * three bytes, a final two or three give one or two, a lone final character
 * none, and an empty text none. */
[[nodiscard]] inline std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return detail::base64_decode_in_pieces(text, detail::kBase64DecodePiece);
}

}  // namespace qe

#endif  // QEUTIL_BASE64_HPP
