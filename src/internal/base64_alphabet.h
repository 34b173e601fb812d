// RFC 4648's Base64 alphabet, for the portable code and the processor paths.
#ifndef QEUTIL_INTERNAL_BASE64_ALPHABET_H
#define QEUTIL_INTERNAL_BASE64_ALPHABET_H

namespace qe::internal::base64 {

// The character of each 6-bit value: A-Z, a-z, 0-9, '+', '/' for 0 to 63.
constexpr char symbol(unsigned value) {
  if (value < 26) return static_cast<char>('A' + value);
  if (value < 52) return static_cast<char>('a' + value - 26);
  if (value < 62) return static_cast<char>('0' + value - 52);
  return value == 62 ? '+' : '/';
}

// The value of a byte of the alphabet, or -1 for any other byte.
constexpr int value_of(unsigned byte) {
  for (unsigned v = 0; v < 64; v++) {
    if (static_cast<unsigned char>(symbol(v)) == byte) return static_cast<int>(v);
  }
  return -1;
}

}  // namespace qe::internal::base64

#endif  // QEUTIL_INTERNAL_BASE64_ALPHABET_H
