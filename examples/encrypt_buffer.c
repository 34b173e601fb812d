/* Encrypts a message with AES-256 in CBC mode and decrypts it again, padding
 * it to whole blocks as PKCS #7 does. Two contexts, one a direction, each of
 * qe_aes_size bytes; each call takes a count of 16-byte blocks and overwrites
 * the vector it is given, so each direction starts from its own copy.
 *
 * The key and the vector are fixed here so that the output can be compared;
 * a real program takes its key from a key exchange or derivation and a fresh
 * random vector for every message, and authenticates the ciphertext, which
 * CBC does not. */
#include <qeutil/qeutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBlock = 16, kMessageRoom = 256 };

static void print_hex(const char *label, const uint8_t *bytes, size_t size) {
  size_t i;
  printf("%s", label);
  for (i = 0; i < size; i++) printf("%02x", bytes[i]);
  printf("\n");
}

int main(void) {
  const char *message = "Attack at dawn; bring the maps and the spare batteries.";
  const size_t length = strlen(message);
  /* PKCS #7: 1 to 16 bytes, each holding the number of bytes added. */
  const size_t padding = kBlock - length % kBlock, padded = length + padding;
  uint8_t key[32], iv[kBlock], chain[kBlock];
  uint8_t plaintext[kMessageRoom], ciphertext[kMessageRoom], decrypted[kMessageRoom];
  QeAesContext *encryptor = malloc((size_t)qe_aes_size), *decryptor = malloc((size_t)qe_aes_size);
  size_t i;
  int ok;

  if (encryptor == NULL || decryptor == NULL || padded > kMessageRoom) return 1;
  for (i = 0; i < sizeof key; i++) key[i] = (uint8_t)i;
  for (i = 0; i < sizeof iv; i++) iv[i] = (uint8_t)(0xA0 + i);
  memcpy(plaintext, message, length);
  memset(plaintext + length, (int)padding, padding);

  if (qe_aes_init(encryptor, key, 256, 0) != 0 || qe_aes_init(decryptor, key, 256, 1) != 0) return 1;
  memcpy(chain, iv, sizeof chain);
  qe_aes_crypt(encryptor, ciphertext, plaintext, (int)(padded / kBlock), chain, 0);
  memcpy(chain, iv, sizeof chain);
  qe_aes_crypt(decryptor, decrypted, ciphertext, (int)(padded / kBlock), chain, 1);

  print_hex("ciphertext: ", ciphertext, padded);
  /* The padding byte is checked before it says how much to print: a damaged
   * one must not make the text run past the buffer. */
  ok = decrypted[padded - 1] == padding && memcmp(decrypted, message, length) == 0;
  printf("decrypted:  %.*s\n%s\n", ok ? (int)length : 0, (const char *)decrypted,
         ok ? "round trip ok" : "round trip FAILED");

  /* The contexts hold the expanded key: clear them before they go. */
  memset(encryptor, 0, (size_t)qe_aes_size);
  memset(decryptor, 0, (size_t)qe_aes_size);
  free(encryptor);
  free(decryptor);
  return ok ? 0 : 1;
}
