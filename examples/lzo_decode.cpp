// Decodes an LZO1X stream with qeutil from C++. With a file and the decoded
// size (lzo_decode_cxx STREAM SIZE) it writes the decoded bytes to the standard
// output; without arguments it decodes a small stream of its own and prints it.
// The views qe::LzoInput and qe::LzoOutput exist only over buffers that carry
// the decoder's paddings.
#include <qeutil/lzo.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Three literals "ABC", then a match that repeats them for 20 bytes, then the end marker.
constexpr std::uint8_t kSample[] = {20, 65, 66, 67, 50, 8, 0, 17, 0, 0};

std::optional<std::vector<std::uint8_t>> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return data;
}

// The decoded size from the command line: decimal digits only, and no more
// than the decoder counts in an int.
std::optional<std::size_t> parse_size(const char* text) {
  const char* const end = text + std::strlen(text);
  std::size_t size = 0;
  const auto [stop, error] = std::from_chars(text, end, size);
  if (error != std::errc() || stop != end || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> stream(std::begin(kSample), std::end(kSample));
  std::size_t expected = 64;
  if (argc == 3) {
    std::optional<std::vector<std::uint8_t>> read = read_file(argv[1]);
    const std::optional<std::size_t> size = parse_size(argv[2]);
    if (!read || !size) {
      std::fprintf(stderr, "lzo_decode_cxx: cannot read %s, or the size is out of range\n", argv[1]);
      return 1;
    }
    stream = std::move(*read);
    expected = *size;
  }
  const std::size_t size = stream.size();
  stream.resize(size + qe::lzo_input_padding);
  std::vector<std::uint8_t> decoded(expected + qe::lzo_output_padding);
  // The vectors were sized with the paddings, so both views are made.
  const std::optional<qe::LzoInput> in = qe::LzoInput::first(stream, size);
  const std::optional<qe::LzoOutput> out = qe::LzoOutput::first(decoded, expected);
  if (!in || !out) return 1;
  const qe::LzoResult r = qe::lzo1x_decode(*in, *out);
  if (argc == 3)
    std::fwrite(decoded.data(), 1, r.produced, stdout);
  else
    std::printf("decoded %zu bytes from %zu: %.*s\n", r.produced, r.consumed, static_cast<int>(r.produced),
                reinterpret_cast<const char*>(decoded.data()));
  if (!r.ok()) std::fprintf(stderr, "lzo_decode_cxx: the stream is damaged or cut (flags %d)\n", r.flags);
  return r.ok() ? 0 : 1;
}
