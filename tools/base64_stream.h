// Base64 text decoded as coreutils base64 -d decodes it, from pieces of any
// size: what a piece gives does not depend on where the text was cut.
//
// Line feeds are dropped (with ignore_garbage, every character outside the
// alphabet and "="); what is left is read four characters at a time, and
// each group gives its bytes: "xx==" one, "xxx=" two, "xxxx" three, whatever
// follows, so that encodings written one after another decode to their
// bytes one after another. At the first group that is not one of these (a
// character outside the alphabet, NUL included, padding elsewhere, or an
// incomplete group at the end) the bytes of its characters before the fault
// are given, and the text is invalid.
#ifndef QEUTIL_TOOLS_BASE64_STREAM_H
#define QEUTIL_TOOLS_BASE64_STREAM_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qetool {

class Base64TextDecoder {
 public:
  // `piece` is the most characters one call of decode() takes.
  explicit Base64TextDecoder(bool ignore_garbage, std::size_t piece = 64 * 1024);

  // Where the next piece of text goes: room for piece() characters.
  char* space() { return text_.data() + carried_; }
  std::size_t piece() const { return piece_; }

  // Decodes the `size` characters just put in space() after those that came
  // before. Returns false when the text is invalid (problem() says why);
  // bytes() holds what the piece gave, up to the fault, until the next call.
  bool decode(std::size_t size);
  // Ends the text; returns false when it ended inside a group, whose bytes
  // bytes() then holds.
  bool finish();

  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), written_}; }
  const std::string& problem() const { return problem_; }

 private:
  // Up to three characters of an incomplete group wait for the next piece.
  static constexpr std::size_t kCarried = 3;

  bool decode_whole_groups(std::size_t size);
  std::size_t decode_run(std::size_t from, std::size_t to);
  std::size_t first_outside_alphabet(std::size_t from, std::size_t end) const;

  bool ignore_garbage_;
  std::size_t piece_;
  std::vector<char> text_;           // carried characters, a piece, and room for a NUL
  std::vector<std::uint8_t> bytes_;  // the bytes of a piece
  std::size_t carried_ = 0;          // characters of an incomplete group at the start of text_
  std::size_t written_ = 0;          // bytes in bytes_
  std::string problem_;
};

}  // namespace qetool

#endif  // QEUTIL_TOOLS_BASE64_STREAM_H
