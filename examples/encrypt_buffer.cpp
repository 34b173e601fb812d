// Encrypts a message with AES-256 in CBC mode and decrypts it again, padding
// it to whole blocks as PKCS #7 does. The C++ form of encrypt_buffer.c: each
// object holds its key schedule and its own vector, takes lengths in bytes,
// refuses what is not whole blocks, and clears itself when it goes.
//
// The key and the vector are fixed here so that the output can be compared;
// a real program takes its key from a key exchange or derivation and a fresh
// random vector for every message, and authenticates the ciphertext, which
// CBC does not.
#include <qeutil/aes.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main() {
  const std::string_view message = "Attack at dawn; bring the maps and the spare batteries.";
  constexpr std::size_t block = qe::AesCbcEncryptor::block_size;
  std::array<std::uint8_t, 32> key;
  std::array<std::uint8_t, block> iv;
  for (std::size_t i = 0; i < key.size(); i++) key[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < iv.size(); i++) iv[i] = static_cast<std::uint8_t>(0xA0 + i);

  // PKCS #7: 1 to 16 bytes, each holding the number of bytes added.
  const std::size_t padding = block - message.size() % block;
  std::vector<std::uint8_t> buffer(message.begin(), message.end());
  buffer.resize(message.size() + padding, static_cast<std::uint8_t>(padding));

  auto encryptor = qe::AesCbcEncryptor::create(key, iv);
  auto decryptor = qe::AesCbcDecryptor::create(key, iv);
  if (!encryptor || !decryptor || !encryptor->process(buffer, buffer)) return 1;  // in place
  std::printf("ciphertext: %s\n", qe::to_hex(buffer).c_str());
  if (!decryptor->process(buffer, buffer)) return 1;

  // The padding byte is checked before it says how long the text is: a
  // damaged one must not make the text run past the buffer.
  const std::size_t length = buffer.back() == padding ? buffer.size() - padding : 0;
  const std::string_view decrypted(reinterpret_cast<const char*>(buffer.data()), length);
  const bool ok = decrypted == message;
  std::printf("decrypted:  %.*s\n%s\n", static_cast<int>(decrypted.size()), decrypted.data(),
              ok ? "round trip ok" : "round trip FAILED");
  return ok ? 0 : 1;
}
