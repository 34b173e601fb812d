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

// Bytes are encoded in blocks of at most this many, a multiple of 3 (so that
// no padding falls inside), small enough that a block's text and the text
// with its line breaks stay in the second-level cache.
constexpr std::size_t kEncodeBlock = 3 * 16 * 1024;
// The wrapped text of this many blocks is written at once.
constexpr std::size_t kBlocksPerWrite = 4;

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

// Encodes bytes that arrive in pieces of any size into lines on standard
// output; the bytes of an incomplete group wait for the next piece.
class Encoder {
 public:
  explicit Encoder(std::size_t columns)
      : columns_(columns),
        text_(kEncodeBlock / 3 * 4 + 1),  // and the encoder's NUL
        out_(kBlocksPerWrite * (kEncodeBlock / 3 * 4 + (columns == 0 ? 0 : kEncodeBlock / 3 * 4 / columns + 1))) {}

  // Returns 0 or the errno value of a failed write.
  int add(const std::uint8_t* data, std::size_t size) {
    if (size > 0) any_ = true;
    if (pending_size_ > 0) {
      const std::size_t take = std::min(size, 3 - pending_size_);
      std::memcpy(pending_ + pending_size_, data, take);
      pending_size_ += take;
      data += take;
      size -= take;
      if (pending_size_ < 3) return 0;
      pending_size_ = 0;
      if (int error = encode_block(pending_, 3); error != 0) return error;
    }
    while (size >= 3) {
      const std::size_t block = std::min(size / 3 * 3, kEncodeBlock);
      if (int error = encode_block(data, block); error != 0) return error;
      data += block;
      size -= block;
    }
    std::memcpy(pending_, data, size);
    pending_size_ = size;
    return 0;
  }

  // Encodes the last group with its padding and ends the last line.
  int finish() {
    if (pending_size_ > 0) {
      if (int error = encode_block(pending_, pending_size_); error != 0) return error;
    }
    if (any_ && columns_ != 0 && column_ != 0) out_[out_size_++] = '\n';
    return flush();
  }

 private:
  int encode_block(const std::uint8_t* data, std::size_t size) {
    const int bytes = static_cast<int>(size);
    qe_base64_encode(text_.data(), static_cast<int>(text_.size()), data, bytes);
    out_size_ += wrap_lines(text_.data(), static_cast<std::size_t>((bytes + 2) / 3 * 4), columns_, column_,
                            out_.data() + out_size_);
    return out_.size() - out_size_ < out_.size() / kBlocksPerWrite + 1 ? flush() : 0;
  }

  int flush() {
    int error = write_all(1, out_.data(), out_size_);
    out_size_ = 0;
    return error;
  }

  std::size_t columns_;
  std::size_t column_ = 0;
  bool any_ = false;
  std::uint8_t pending_[3] = {};
  std::size_t pending_size_ = 0;
  std::vector<char> text_;
  std::vector<char> out_;
  std::size_t out_size_ = 0;
};

int encode(Context& context, Input& input, std::size_t columns, Progress& progress) {
  Encoder encoder(columns);
  std::vector<std::uint8_t> buffer(kEncodeBlock);
  int write_error = 0;
  int read_error = input.read_all(
      context.name(), buffer,
      [&](const std::uint8_t* data, std::size_t size) {
        write_error = encoder.add(data, size);
        progress.advance(size);
        return write_error == 0;
      },
      [] {});
  if (read_error != 0) {
    context.system_error(quoted(input.name()), read_error);
    return kExitFailure;
  }
  if (write_error == 0) write_error = encoder.finish();
  if (write_error != 0) {
    context.system_error("write error", write_error);
    return kExitFailure;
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
