// base64: encoding and decoding as coreutils base64 does them, streamed in
// fixed pieces through the library's encoder and decoder.
//
// The library's decoder stops at the first "=". Texts that coreutils decodes
// hold padding inside as well (two encodings one after the other), so the
// decoder here hands the library the text up to each padded group and then
// goes on after it: such texts decode as they do with coreutils.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "io.h"
#include "qeutil/base64.h"

namespace qetool {
namespace {

constexpr std::size_t kEncodePiece = 3 * 16 * 1024;  // a multiple of 3: no padding inside

bool is_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Appends `text` to `out`, with a line break after every `columns` characters
// (none for 0); `column` carries the position in the current line over calls.
void append_wrapped(std::vector<char>& out, const char* text, std::size_t size, std::size_t columns,
                    std::size_t& column) {
  if (columns == 0) {
    out.insert(out.end(), text, text + size);
    return;
  }
  while (size > 0) {
    std::size_t take = std::min(size, columns - column);
    out.insert(out.end(), text, text + take);
    text += take;
    size -= take;
    column += take;
    if (column == columns) {
      out.push_back('\n');
      column = 0;
    }
  }
}

int encode(Context& context, Input& input, std::size_t columns, Progress& progress) {
  std::vector<std::uint8_t> bytes(kEncodePiece);
  std::vector<char> text(kEncodePiece / 3 * 4 + 1);
  std::vector<char> out;
  out.reserve(text.size() + text.size() / (columns == 0 ? text.size() : columns) + 2);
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
    int size = static_cast<int>(n);
    qe_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), size);
    out.clear();
    append_wrapped(out, text.data(), static_cast<std::size_t>((size + 2) / 3 * 4), columns, column);
    if (int error = write_all(1, out.data(), out.size()); error != 0) {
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

class Decoder {
 public:
  Decoder(Context& context, bool ignore_garbage) : context_(context), ignore_garbage_(ignore_garbage) {
    text_.reserve(kReadPiece + 8);
    bytes_.resize(kReadPiece / 4 * 3 + 8);
  }

  // Adds a piece of the input; returns false after reporting invalid input.
  bool feed(const char* data, std::size_t size) {
    if (ignore_garbage_) {
      for (std::size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '=' || is_alphabet(static_cast<unsigned char>(c))) text_.push_back(c);
      }
    } else {
      // Line breaks are dropped a line at a time.
      const char* end = data + size;
      while (data < end) {
        const char* line_end =
            static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        if (line_end == nullptr) line_end = end;
        text_.insert(text_.end(), data, line_end);
        data = line_end + (line_end < end ? 1 : 0);
      }
    }
    std::size_t whole = text_.size() / 4 * 4;
    if (!decode_groups(whole)) return false;
    text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(whole));
    return true;
  }

  // Decodes what is left at the end of the input.
  bool finish() {
    if (text_.empty()) return true;
    // An unpadded last group still yields its bytes, but is not valid input.
    if (!decode_run(text_.size())) return false;
    return invalid(text_.size() == 1 ? "a lone character at the end" : "the last group lacks its padding");
  }

  int write_error() const { return write_error_; }

 private:
  // Decodes the first `size` characters (whole groups) of the text.
  bool decode_groups(std::size_t size) {
    std::size_t start = 0;
    while (start < size) {
      const char* found = static_cast<const char*>(std::memchr(text_.data() + start, '=', size - start));
      if (found == nullptr) return decode_run_from(start, size - start);
      std::size_t group = static_cast<std::size_t>(found - text_.data()) / 4 * 4;
      if (!decode_run_from(start, group - start)) return false;
      if (!decode_padded_group(group)) return false;
      start = group + 4;
    }
    return true;
  }

  // A group with padding: "xx==" or "xxx=".
  bool decode_padded_group(std::size_t at) {
    const char* g = text_.data() + at;
    bool two = g[2] == '=' && g[3] == '=';
    bool three = g[2] != '=' && g[3] == '=';
    if ((!two && !three) || g[0] == '=' || g[1] == '=') {
      // What comes before the padding is still written out, as with coreutils.
      std::size_t before = 0;
      while (before < 4 && g[before] != '=') ++before;
      if (before >= 2 && !decode_run_from(at, before)) return false;
      return invalid("misplaced padding");
    }
    return decode_run_from(at, two ? 2 : 3);
  }

  bool decode_run(std::size_t size) { return decode_run_from(0, size); }

  // Hands `size` characters at `start` to the library's decoder, which needs
  // them NUL-terminated: the character after them is replaced for the call.
  bool decode_run_from(std::size_t start, std::size_t size) {
    if (size == 0) return true;
    text_.push_back('\0');
    char* run = text_.data() + start;
    char saved = run[size];
    run[size] = '\0';
    int n = qe_base64_decode(bytes_.data(), run, static_cast<int>(bytes_.size()));
    run[size] = saved;
    text_.pop_back();
    if (n < 0) {
      // The bytes of the characters before the invalid one are out, as with coreutils.
      const char* bad = run;
      while (is_alphabet(static_cast<unsigned char>(*bad))) ++bad;
      std::size_t valid = static_cast<std::size_t>(bad - run);
      std::size_t complete = valid / 4 * 3 + (valid % 4 == 0 ? 0 : valid % 4 - 1);
      if (write_error_ == 0) write_error_ = write_all(1, bytes_.data(), complete);
      char what[64];
      std::snprintf(what, sizeof what, "byte 0x%02x is not a Base64 character",
                    static_cast<unsigned char>(*bad));
      return invalid(what);
    }
    if (write_error_ == 0) write_error_ = write_all(1, bytes_.data(), static_cast<std::size_t>(n));
    return write_error_ == 0;
  }

  bool invalid(const char* why) {
    context_.error(std::string("invalid input: ") + why);
    return false;
  }

  Context& context_;
  bool ignore_garbage_;
  std::vector<char> text_;
  std::vector<std::uint8_t> bytes_;
  int write_error_ = 0;
};

int decode(Context& context, Input& input, bool ignore_garbage, Progress& progress) {
  Decoder decoder(context, ignore_garbage);
  std::vector<char> piece(kReadPiece);
  bool ok = true;
  for (;;) {
    ssize_t n = input.read(piece.data(), piece.size());
    if (n < 0) {
      context.system_error(quoted(input.name()), errno);
      return kExitFailure;
    }
    if (n == 0) break;
    ok = decoder.feed(piece.data(), static_cast<std::size_t>(n));
    if (!ok) break;
    progress.advance(static_cast<std::uint64_t>(n));
  }
  if (ok) ok = decoder.finish();
  if (decoder.write_error() != 0) {
    context.system_error("write error", decoder.write_error());
    return kExitFailure;
  }
  return ok ? kExitSuccess : kExitFailure;
}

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
      context.parse(kOptions, "qeutil base64 [-d] [-w COLS] [FILE]",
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
  return args.has(kDecode) ? decode(context, input, args.has(kIgnoreGarbage), progress)
                           : encode(context, input, columns, progress);
}

}  // namespace qetool
