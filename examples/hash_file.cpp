// Prints the SHA-256 digest of each file named on the command line (standard
// input when there is none, or for "-") as sha256sum prints it: 64 hex digits,
// two spaces and the name. The C++ form of hash_file.c: the object holds its
// context, takes the buffer as a span and hands back the digest as a value.
#include <qeutil/sha.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The digest of one open stream, or nothing on a read error.
std::optional<qe::Sha256::Digest> hash_stream(std::FILE* in) {
  std::vector<std::uint8_t> buffer(65536);
  qe::Sha256 hash;
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in)) {
    hash.update(std::span(buffer).first(got));
  }
  if (std::ferror(in)) return std::nullopt;
  return hash.final();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> names(argv + 1, argv + argc);
  if (names.empty()) names.push_back("-");
#ifdef _WIN32
  // Standard input starts as a text stream there, which would turn CR LF into
  // LF and end at the first ^Z: hash the bytes it holds.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  int status = 0;
  for (const std::string_view name : names) {
    const bool is_stdin = name == "-";
    std::FILE* in = is_stdin ? stdin : std::fopen(std::string(name).c_str(), "rb");
    const auto digest = in ? hash_stream(in) : std::nullopt;
    if (digest) {
      std::printf("%s  %.*s\n", qe::to_hex(*digest).c_str(), static_cast<int>(name.size()), name.data());
    } else {
      std::fprintf(stderr, "hash_file: cannot read %.*s\n", static_cast<int>(name.size()), name.data());
      status = 1;
    }
    if (in && !is_stdin) std::fclose(in);
  }
  return status;
}
