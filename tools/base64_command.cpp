// base64: encoding and decoding as coreutils base64 does them, streamed in
// large pieces through the library's encoder and decoder (base64_stream.h
// says how text is decoded).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base64_stream.h"
#include "cli.h"
#include "io.h"
#include "qeutil/base64.h"

namespace qetool {
namespace {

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

int decode(Context& context, Input& input, bool ignore_garbage, Progress& progress) {
  Base64TextDecoder decoder(ignore_garbage);
  for (;;) {
    ssize_t n = input.read(decoder.space(), decoder.piece());
    if (n < 0) {
      context.system_error(quoted(input.name()), errno);
      return kExitFailure;
    }
    progress.advance(static_cast<std::uint64_t>(n));
    const bool valid = n > 0 ? decoder.decode(static_cast<std::size_t>(n)) : decoder.finish();
    // The bytes before invalid input are written, as coreutils writes them.
    if (int error = write_all(1, decoder.bytes().data(), decoder.bytes().size()); error != 0) {
      context.system_error("write error", error);
      return kExitFailure;
    }
    if (!valid) {
      context.error("invalid input: " + decoder.problem());
      return kExitFailure;
    }
    if (n == 0) return kExitSuccess;
  }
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
  return args.has(kDecode) ? decode(context, input, args.has(kIgnoreGarbage), progress)
                           : encode(context, input, columns, progress);
}

}  // namespace qetool
