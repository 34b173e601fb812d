// Decodes an LZO1X stream with qeutil from C++. With a file and the decoded
// size (lzo_decode_cxx STREAM SIZE) it writes the decoded bytes to the standard
// output; without arguments it decodes a small stream of its own and prints it.
// The views qe::LzoInput and qe::LzoOutput exist only over buffers that carry
// the decoder's paddings.
#include <qeutil/lzo.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> stream(std::begin(kSample), std::end(kSample));
  std::size_t expected = 64;
  if (argc == 3) {
    std::optional<std::vector<std::uint8_t>> read = read_file(argv[1]);
    if (!read) {
      std::fprintf(stderr, "lzo_decode_cxx: cannot read %s\n", argv[1]);
      return 1;
    }
    stream = std::move(*read);
    expected = std::strtoull(argv[2], nullptr, 10);
  }
  const std::size_t size = stream.size();
  stream.resize(size + qe::lzo_input_padding);
  std::vector<std::uint8_t> decoded(expected + qe::lzo_output_padding);
  // Both are engaged: the vectors were sized with the paddings.
  const qe::LzoResult r = qe::lzo1x_decode(*qe::LzoInput::first(stream, size), *qe::LzoOutput::first(decoded, expected));
  if (argc == 3)
    std::fwrite(decoded.data(), 1, r.produced, stdout);
  else
    std::printf("decoded %zu bytes from %zu: %.*s\n", r.produced, r.consumed, static_cast<int>(r.produced),
                reinterpret_cast<const char*>(decoded.data()));
  if (!r.ok()) std::fprintf(stderr, "lzo_decode_cxx: the stream is damaged or cut (flags %d)\n", r.flags);
  return r.ok() ? 0 : 1;
}
