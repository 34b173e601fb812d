// A C++20 program outside the project that uses an installed copy of the
// library through its C++ interface: digests, a cipher round trip in place,
// Base64, a CRC, an error message and an owned block, each checked against
// the C functions. It prints the library's version on its first line and "ok"
// when every check passed.
#include <qeutil/qeutil.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool check(bool passed, const char* what) {
  if (!passed) std::printf("%s\n", what);
  return passed;
}

}  // namespace

int main() {
  const std::uint32_t version = qeutil_version();
  std::printf("qeutil %u.%u.%u\n", version >> 16, (version >> 8) & 255, version & 255);

  const std::string_view message = "a message for the C++ interface";
  std::array<std::uint8_t, 32> c_digest{};
  alignas(std::max_align_t) unsigned char storage[256];
  auto* context = reinterpret_cast<QeShaContext*>(storage);
  bool passed = check(static_cast<std::size_t>(qe_sha_size) <= sizeof storage, "qe_sha_size is too large");
  qe_sha_init(context, 256);
  qe_sha_update(context, reinterpret_cast<const std::uint8_t*>(message.data()), static_cast<unsigned>(message.size()));
  qe_sha_final(context, c_digest.data());
  passed &= check(qe::sha256(message) == c_digest, "qe::sha256 differs from qe_sha_final");
  passed &= check(qe::Sha256().update(message.substr(0, 5)).update(message.substr(5)).final() == c_digest,
                  "qe::Sha256 in two pieces differs");

  const std::array<std::uint8_t, 16> key{1, 2, 3}, iv{4, 5, 6};
  std::vector<std::uint8_t> buffer(64, 0x5A);
  const std::vector<std::uint8_t> plaintext = buffer;
  auto encryptor = qe::AesCbcEncryptor::create(key, iv);
  auto decryptor = qe::AesCbcDecryptor::create(key, iv);
  passed &= check(encryptor && encryptor->process(buffer, buffer) && buffer != plaintext, "AES-CBC does not encrypt");
  passed &= check(decryptor && decryptor->process(buffer, buffer) && buffer == plaintext, "AES-CBC does not decrypt");
  passed &= check(!qe::AesEcbEncryptor::create(std::array<std::uint8_t, 15>{}), "a 15-byte AES key is accepted");

  const auto decoded = qe::base64_decode(qe::base64_encode(message));
  passed &= check(decoded && std::string(decoded->begin(), decoded->end()) == message, "Base64 does not round-trip");
  passed &= check(qe::crc32(message) == ~qe_crc(qe_crc_get_table(QE_CRC32_LSB_EDB88320), ~0u,
                                              reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                  "qe::crc32 differs from qe_crc");
  char text[64];
  qe_strerror(QE_ERROR_END_OF_FILE, text, sizeof text);
  passed &= check(qe::make_error_code(QE_ERROR_END_OF_FILE).message() == text, "the error message differs");
  const qe::unique_ptr<char> copy(qe_strdup("copy"));
  passed &= check(copy && std::string_view(copy.get()) == "copy", "qe_strdup through qe::unique_ptr");
  if (passed) std::printf("ok\n");
  return passed ? 0 : 1;
}
