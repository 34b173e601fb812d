// base64: encoding and decoding as coreutils base64 does them, streamed in
// large pieces through the library's encoder and decoder.
//
// Decoding follows coreutils exactly. Line feeds are dropped (with -i, every
// character outside the alphabet and "="); what is left is read four
// characters at a time, and each group gives its bytes: "xx==" one, "xxx="
// two, "xxxx" three, whatever follows, so that encodings written one after
// another decode to their bytes one after another. At the first group that
// is not one of these (a character outside the alphabet, NUL included,
// padding elsewhere, or an incomplete group at the end) the bytes of its
// characters before the fault are written, and decoding ends with "invalid
// input". The library's decoder stops at the first "=" or NUL, so the tool
// hands it long runs of whole groups, and takes the rare group that stops it
// (padding, an invalid character) one at a time.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "io.h"
#include "qeutil/base64.h"

namespace qetool {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each character of the alphabet, -1 for every other byte.
constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return values;
}();

int value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }
bool in_alphabet(char c) { return value_of(c) >= 0; }

// --- encoding ---------------------------------------------------------------

// Input is encoded in blocks of this many bytes, a multiple of 3 (so that no
// padding falls inside) small enough that a block, its text and the text
// with its line breaks stay in the second-level cache together.
constexpr std::size_t kEncodeBlock = 3 * 16 * 1024;

// Copies `size` characters of text to `out` with a line feed after every
// `columns` of them (none for 0); `column` carries the position in the
// current line from one call to the next. Returns the characters written.
std::size_t wrap_lines(const char* text, std::size_t size, std::size_t columns, std::size_t& column,
                       char* out) {
  if (columns == 0) {
    std::memcpy(out, text, size);
    return size;
  }
  char* start = out;
  while (size > 0) {
    std::size_t take = std::min(size, columns - column);
    std::memcpy(out, text, take);
    out += take;
    text += take;
    size -= take;
    column += take;
    if (column == columns) {
      *out++ = '\n';
      column = 0;
    }
  }
  return static_cast<std::size_t>(out - start);
}

int encode(Context& context, Input& input, std::size_t columns, Progress& progress) {
  std::vector<std::uint8_t> bytes(kEncodeBlock);
  const std::size_t text_size = kEncodeBlock / 3 * 4;
  std::vector<char> text(text_size + 1);  // and the encoder's NUL
  std::vector<char> out(text_size + (columns == 0 ? 0 : text_size / columns + 1));
  std::size_t column = 0;
  bool any = false;
  for (;;) {
    ssize_t n = input.read_fully(bytes.data(), bytes.size());
    if (n < 0) {
      context.system_error(quoted(input.name()), errno);
      return kExitFailure;
    }
    if (n == 0) break;
    any = true;
    const int size = static_cast<int>(n);
    qe_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), size);
    std::size_t wrapped = wrap_lines(text.data(), static_cast<std::size_t>((size + 2) / 3 * 4), columns, column,
                                     out.data());
    if (int error = write_all(1, out.data(), wrapped); error != 0) {
      context.system_error("write error", error);
      return kExitFailure;
    }
    progress.advance(static_cast<std::uint64_t>(n));
    if (static_cast<std::size_t>(n) < bytes.size()) break;
  }
  if (any && columns != 0 && column != 0) {
    if (int error = write_all(1, "\n", 1); error != 0) {
      context.system_error("write error", error);
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

// --- decoding ---------------------------------------------------------------

// The text is read in pieces of this size; each piece's bytes are written
// before the next is read.
constexpr std::size_t kDecodePiece = 64 * 1024;

std::string problem_with(char c) {
  if (c == '=') return "misplaced padding";
  char what[64];
  std::snprintf(what, sizeof what, "byte 0x%02x is not a Base64 character", static_cast<unsigned char>(c));
  return what;
}

// Decodes one group of `count` characters (1 to 4; fewer than 4 only at the
// end of the text) as coreutils decodes it, into `out`. Returns the number of
// bytes written and sets `problem` when the group is not a valid one; its
// bytes before the problem are written all the same.
std::size_t decode_group(const char* g, std::size_t count, std::uint8_t* out, std::string& problem) {
  if (count < 2) {
    problem = "a lone character at the end";
    return 0;
  }
  if (!in_alphabet(g[0]) || !in_alphabet(g[1])) {
    problem = problem_with(in_alphabet(g[0]) ? g[1] : g[0]);
    return 0;
  }
  out[0] = static_cast<std::uint8_t>(value_of(g[0]) << 2 | value_of(g[1]) >> 4);
  const char* const kUnpadded = "the last group lacks its padding";
  if (count == 2) {
    problem = kUnpadded;
    return 1;
  }
  if (g[2] == '=') {
    if (count != 4) {
      problem = kUnpadded;
    } else if (g[3] != '=') {
      problem = "misplaced padding";
    }
    return 1;
  }
  if (!in_alphabet(g[2])) {
    problem = problem_with(g[2]);
    return 1;
  }
  out[1] = static_cast<std::uint8_t>(value_of(g[1]) << 4 | value_of(g[2]) >> 2);
  if (count == 3) {
    problem = kUnpadded;
    return 2;
  }
  if (g[3] == '=') return 2;
  if (!in_alphabet(g[3])) {
    problem = problem_with(g[3]);
    return 2;
  }
  out[2] = static_cast<std::uint8_t>(value_of(g[2]) << 6 | value_of(g[3]));
  return 3;
}

// Drops the line feeds from `size` characters at `text`, moving the rest
// down; returns how many are left.
std::size_t drop_line_feeds(char* text, std::size_t size) {
  char* const end = text + size;
  char* kept = text;
  for (char* line = text; line < end;) {
    char* feed = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (feed == nullptr) feed = end;
    const std::size_t length = static_cast<std::size_t>(feed - line);
    if (kept != line) std::memmove(kept, line, length);
    kept += length;
    line = feed + 1;
  }
  return static_cast<std::size_t>(kept - text);
}

// Keeps only the characters of the alphabet and "=" (for -i); returns how
// many are left.
std::size_t drop_garbage(char* text, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (in_alphabet(text[i]) || text[i] == '=') text[kept++] = text[i];
  }
  return kept;
}

class Decoder {
 public:
  Decoder(Context& context, bool ignore_garbage)
      : context_(context),
        ignore_garbage_(ignore_garbage),
        text_(kCarried + kDecodePiece + 1),
        bytes_((kCarried + kDecodePiece) / 4 * 3 + 3) {}

  int run(Input& input, Progress& progress) {
    std::size_t carried = 0;  // the characters of an incomplete group, at the start of text_
    for (;;) {
      ssize_t n = input.read(text_.data() + carried, kDecodePiece);
      if (n < 0) {
        context_.system_error(quoted(input.name()), errno);
        return kExitFailure;
      }
      if (n == 0) break;
      progress.advance(static_cast<std::uint64_t>(n));
      char* fresh = text_.data() + carried;
      const std::size_t size =
          carried + (ignore_garbage_ ? drop_garbage(fresh, static_cast<std::size_t>(n))
                                     : drop_line_feeds(fresh, static_cast<std::size_t>(n)));
      const std::size_t whole = size / 4 * 4;
      const bool valid = decode_whole_groups(whole);
      if (!write_bytes() || !valid) return kExitFailure;
      carried = size - whole;
      std::memmove(text_.data(), text_.data() + whole, carried);
    }
    if (carried == 0) return kExitSuccess;
    // An incomplete group at the end still gives its bytes, but is not valid input.
    std::string problem;
    written_ = decode_group(text_.data(), carried, bytes_.data(), problem);
    write_bytes();
    return invalid(problem);
  }

 private:
  // Up to three characters of an incomplete group wait for the next piece.
  static constexpr std::size_t kCarried = 3;

  // Decodes the first `size` characters of text_, whole groups, into bytes_.
  // Returns false after reporting invalid input.
  bool decode_whole_groups(std::size_t size) {
    char* const text = text_.data();
    const char kept = text[size];
    text[size] = '\0';  // the library's decoder reads up to a NUL
    std::size_t at = 0;
    bool valid = true;
    while (at < size && valid) {
      const std::size_t run = size - at;
      int n = qe_base64_decode(bytes_.data() + written_, text + at, static_cast<int>(run / 4 * 3));
      if (n >= 0 && static_cast<std::size_t>(n) == run / 4 * 3) {
        written_ += static_cast<std::size_t>(n);
        break;
      }
      // A padding character or one outside the alphabet stopped the library:
      // the groups before the one that holds it are decoded again by
      // themselves, and that group alone as coreutils decodes it.
      const std::size_t stop = first_outside_alphabet(at + (n > 0 ? static_cast<std::size_t>(n) / 3 * 4 : 0), size);
      const std::size_t group = at + (stop - at) / 4 * 4;
      written_ += decode_run(at, group);
      if (group == size) break;  // nothing stopped it after all
      std::string problem;
      written_ += decode_group(text + group, 4, bytes_.data() + written_, problem);
      if (!problem.empty()) {
        invalid(problem);
        valid = false;
      }
      at = group + 4;
    }
    text[size] = kept;
    return valid;
  }

  // The position of the first character outside the alphabet from `from` on;
  // there is one before `end`, where the caller knows the library stopped.
  std::size_t first_outside_alphabet(std::size_t from, std::size_t end) const {
    while (from < end && in_alphabet(text_[from])) ++from;
    return from;
  }

  // Decodes the whole groups of alphabet characters text_[from, to) into
  // bytes_ at written_; returns the bytes written.
  std::size_t decode_run(std::size_t from, std::size_t to) {
    if (from == to) return 0;
    char* text = text_.data();
    const char kept = text[to];
    text[to] = '\0';
    int n = qe_base64_decode(bytes_.data() + written_, text + from, static_cast<int>((to - from) / 4 * 3));
    text[to] = kept;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  bool write_bytes() {
    int error = write_all(1, bytes_.data(), written_);
    written_ = 0;
    if (error == 0) return true;
    context_.system_error("write error", error);
    return false;
  }

  int invalid(const std::string& why) {
    context_.error("invalid input: " + why);
    return kExitFailure;
  }

  Context& context_;
  bool ignore_garbage_;
  std::vector<char> text_;          // carried characters, a piece, and room for a NUL
  std::vector<std::uint8_t> bytes_;  // the bytes of the piece
  std::size_t written_ = 0;          // bytes in bytes_
};

enum OptionIndex : std::size_t { kDecode, kWrap, kIgnoreGarbage, kProgress };

constexpr Option kOptions[] = {
    {'d', "decode", nullptr, "decode Base64 text (line breaks are ignored)"},
    {'w', "wrap", "COLS", "break encoded lines after COLS characters (default 76; 0: never)"},
    {'i', "ignore-garbage", nullptr, "when decoding, skip every character outside the alphabet"},
    {0, "progress", nullptr, "show a progress bar on standard error when it is a terminal"},
};

}  // namespace

int run_base64(Context& context) {
  std::optional<ParsedArguments> parsed =
      context.parse(kOptions, "qeutil base64 [-d [-i]] [-w COLS] [FILE]",
                    "Base64-encode FILE, or decode it with -d, to standard output. With no FILE,\n"
                    "or when FILE is -, read standard input. Output and accepted input are those\n"
                    "of coreutils base64.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  std::size_t columns = 76;
  if (args.has(kWrap)) {
    std::optional<std::int64_t> wrap = parse_int64(args.last(kWrap));
    if (!wrap || *wrap < 0)
      return context.usage_error("invalid wrap size: '" + std::string(args.last(kWrap)) + "'");
    columns = static_cast<std::size_t>(*wrap);
  }
  if (args.operands.size() > 1)
    return context.usage_error("extra operand '" + std::string(args.operands[1]) + "'");
  Input input;
  std::string_view name = args.operands.empty() ? "-" : args.operands[0];
  if (int error = input.open(name); error != 0) {
    context.system_error(quoted(name), error);
    return kExitFailure;
  }
  Progress progress(args.has(kProgress), name, input.size());
  if (!args.has(kDecode)) return encode(context, input, columns, progress);
  Decoder decoder(context, args.has(kIgnoreGarbage));
  return decoder.run(input, progress);
}

}  // namespace qetool
