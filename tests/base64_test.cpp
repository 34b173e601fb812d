#include "qeutil/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A heap array of exactly `size` bytes, so that ASan reports any write past it,
// filled with a marker so that untouched bytes show.
constexpr std::uint8_t kMarker = 0xA5;
struct Exact {
  explicit Exact(std::size_t size) : size(size), bytes(new std::uint8_t[size]) {
    std::memset(bytes.get(), kMarker, size);
  }
  char* text() { return reinterpret_cast<char*>(bytes.get()); }
  Bytes contents() const { return Bytes(bytes.get(), bytes.get() + size); }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

std::size_t text_length(std::size_t n) { return 4 * ((n + 2) / 3); }

std::string encode(const Bytes& in) {
  Exact out(text_length(in.size()) + 1);
  if (!qe_base64_encode(out.text(), static_cast<int>(out.size), in.data(), static_cast<int>(in.size())))
    return "(null)";
  return std::string(out.text());
}

std::string openssl_encode(const std::uint8_t* in, std::size_t size) {
  std::string out(text_length(size) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// RFC 4648, section 10; the texts were checked with coreutils base64.
const struct {
  const char* bytes;
  const char* text;
} kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64Encode, Rfc4648VectorsNeedRoomForTheNul) {
  for (const auto& v : kRfc4648) {
    const Bytes in = bytes_of(v.bytes);
    const std::size_t length = std::strlen(v.text);
    ASSERT_EQ(length, text_length(in.size()));
    EXPECT_EQ(encode(in), v.text);

    Exact tight(length);  // one byte short of the NUL
    EXPECT_EQ(qe_base64_encode(tight.text(), static_cast<int>(length), in.data(), static_cast<int>(in.size())),
              nullptr);
    EXPECT_EQ(tight.contents(), Bytes(length, kMarker)) << "written although refused";
  }
}

TEST(Base64Encode, PaddingForShortInputs) {
  const struct {
    std::size_t size, length, padding;
  } cases[] = {{0, 0, 0}, {1, 4, 2}, {2, 4, 1}, {3, 4, 0}, {4, 8, 2}, {5, 8, 1}};
  for (const auto& c : cases) {
    const std::string text = encode(Bytes(c.size, 0xFF));
    EXPECT_EQ(text.size(), c.length) << c.size;
    EXPECT_EQ(text.size() - text.find_last_not_of('=') - 1, c.padding) << c.size;
  }
}

TEST(Base64Encode, RefusesSizesOutOfRangeWithoutWriting) {
  Exact out(16);
  const std::uint8_t byte = 0;
  for (int src_size : {1073741823, INT_MAX, -1, -3, INT_MIN}) {
    EXPECT_EQ(qe_base64_encode(out.text(), INT_MAX, &byte, src_size), nullptr) << src_size;
  }
  // The largest accepted input makes 1431655764 characters: one byte short for the NUL.
  EXPECT_EQ(qe_base64_encode(out.text(), 1431655764, &byte, 1073741822), nullptr);
  EXPECT_EQ(qe_base64_encode(out.text(), -1, &byte, 0), nullptr);
  EXPECT_EQ(qe_base64_encode(out.text(), 0, &byte, 0), nullptr);
  EXPECT_EQ(out.contents(), Bytes(16, kMarker));
  EXPECT_EQ(qe_base64_encode(out.text(), 1, &byte, 0), out.text());
  EXPECT_EQ(out.bytes[0], 0);
}

TEST(Base64Encode, AgreesWithOpenSslAtEveryLengthAndAlignment) {
  std::mt19937 random(1);
  Bytes pool(400 + 8);
  for (auto& b : pool) b = static_cast<std::uint8_t>(random());
  for (std::size_t size = 0; size <= 400; size++) {
    for (std::size_t offset = 0; offset < 8; offset++) {
      const Bytes in(pool.begin() + static_cast<long>(offset), pool.begin() + static_cast<long>(offset + size));
      ASSERT_EQ(encode(in), openssl_encode(in.data(), in.size())) << size << " @" << offset;
    }
  }
}

struct DecodeCase {
  const char* text;
  int dest_size;
  int result;
  const char* stored;  // the bytes that must be in the destination
};

const DecodeCase kDecodeCases[] = {
    {"Zm9v", 8, 3, "foo"},
    {"Zg==", 8, 1, "f"},
    {"Zg", 8, 1, "f"},
    {"Zh", 8, 1, "f"},           // the unused low bits are not examined
    {"Z", 8, 0, ""},
    {"Zm9vY", 8, 3, "foo"},      // a lone final character gives nothing
    {"Zm8", 8, 2, "fo"},
    {"", 8, 0, ""},
    {"=", 8, 0, ""},
    {"=Zm9v", 8, 0, ""},
    {"Zm9v=Zm9v", 8, 3, "foo"},  // everything after "=" is ignored
    {"Zm9v=!!", 8, 3, "foo"},
    {"Zm9vYmFy", 8, 6, "foobar"},
    {"Zm9vYmFy", 6, 6, "foobar"},
    {"Zm9vYmFy", 5, 5, "fooba"},
    {"Zm9vYmFy", 4, 4, "foob"},
    {"Zm9v", 2, 2, "fo"},
    {"Zm9v", 0, 0, ""},
    {"Zm9v", -1, 0, ""},
    {"Zm9v!", 1, -1, "f"},       // text past the capacity is still checked
    {"Zm9vYmFy!", 3, -1, "foo"},
    {"Zm9v Zm9v", 8, -1, "foo"}, // bytes completed before the bad character stay
    {"Zm9vYm Fy", 8, -1, "foob"},
    {" Zm9v", 8, -1, ""},
    {"Zm9v\n", 8, -1, "foo"},
    {"Zm-9", 8, -1, "f"},
    {"Zm_9", 8, -1, "f"},
    {"Zm9\xC3\xA9", 8, -1, "fo"},
    {"*A==", 8, -1, ""},         // just below '+'
    {"{A==", 8, -1, ""},         // just above 'z'
    {":A==", 8, -1, ""},
    {"@A==", 8, -1, ""},
    {"[A==", 8, -1, ""},
    {"`A==", 8, -1, ""},
    {"+/+/", 8, 3, "\xFB\xFF\xBF"},
};

TEST(Base64Decode, CaseTable) {
  for (const DecodeCase& c : kDecodeCases) {
    Exact out(static_cast<std::size_t>(std::max(c.dest_size, 0)));
    EXPECT_EQ(qe_base64_decode(out.bytes.get(), c.text, c.dest_size), c.result) << c.text << " " << c.dest_size;
    Bytes expected = bytes_of(c.stored);
    expected.resize(out.size, kMarker);
    EXPECT_EQ(out.contents(), expected) << c.text << " " << c.dest_size;
  }
}

// Every byte value in the middle of a group, against OpenSSL's verdict on it.
TEST(Base64Decode, AcceptsExactlyTheAlphabet) {
  int accepted = 0;
  for (int c = 1; c < 256; c++) {
    if (c == '=') continue;
    const std::string text = std::string("Q") + static_cast<char>(c) + "JDQUJD";
    std::uint8_t oracle[8];
    const bool valid = EVP_DecodeBlock(oracle, reinterpret_cast<const unsigned char*>(text.data()), 4 + 4) == 6;
    std::uint8_t out[8];
    const int result = qe_base64_decode(out, text.c_str(), sizeof out);
    EXPECT_EQ(result, valid ? 6 : -1) << c;
    if (valid) {
      EXPECT_EQ(Bytes(out, out + 6), Bytes(oracle, oracle + 6)) << c;
      accepted++;
    }
  }
  EXPECT_EQ(accepted, 64);
}

TEST(Base64Decode, AgreesWithOpenSslAndCutsAtEveryCapacity) {
  std::mt19937 random(2);
  for (std::size_t size = 0; size <= 100; size++) {
    Bytes in(size);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    const std::string text = openssl_encode(in.data(), in.size());
    Bytes oracle(text.size() / 4 * 3 + 1);
    ASSERT_EQ(EVP_DecodeBlock(oracle.data(), reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size())),
              static_cast<int>(text.size() / 4 * 3));
    oracle.resize(size);  // OpenSSL counts the padding as zero bytes
    ASSERT_EQ(oracle, in);
    for (std::size_t capacity = 0; capacity <= size + 4; capacity++) {
      Exact out(capacity);
      const std::size_t kept = std::min(size, capacity);
      ASSERT_EQ(qe_base64_decode(out.bytes.get(), text.c_str(), static_cast<int>(capacity)), static_cast<int>(kept));
      Bytes expected(in.begin(), in.begin() + static_cast<long>(kept));
      expected.resize(capacity, kMarker);
      ASSERT_EQ(out.contents(), expected) << size << " " << capacity;
    }
  }
}

// OpenSSL's alphabet: the text of the 48 bytes that pack the values 0 to 63.
const std::string& alphabet() {
  static const std::string text = [] {
    Bytes packed(48, 0);
    for (unsigned bit = 0; bit < 384; bit++) {
      if ((bit / 6) >> (5 - bit % 6) & 1) packed[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    return openssl_encode(packed.data(), packed.size());
  }();
  return text;
}

// The decoding rule taken one character at a time: a model of what any faster
// method must reproduce, on texts mixing valid, padding and invalid characters.
int model_decode(std::uint8_t* dest, const std::string& text, int dest_size) {
  std::uint32_t accumulator = 0;
  int written = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '='; i++) {
    const std::size_t value = alphabet().find(text[i]);
    if (value == std::string::npos) return -1;
    accumulator = accumulator << 6 | static_cast<std::uint32_t>(value);
    if (i % 4 != 0 && written < dest_size)
      dest[written++] = static_cast<std::uint8_t>(accumulator >> (6 - 2 * (i % 4)));
  }
  return written;
}

TEST(Base64Decode, AgreesWithOneCharacterAtATimeModel) {
  ASSERT_EQ(alphabet().size(), 64u);
  std::mt19937 random(3);
  const std::string& pick = alphabet();
  for (int round = 0; round < 20000; round++) {
    std::string text(random() % 80, 'A');
    for (char& c : text) {
      const unsigned r = random() % 200;
      c = r < 2 ? '=' : r < 4 ? static_cast<char>(random() % 255 + 1) : pick[random() % pick.size()];
    }
    const int capacity = static_cast<int>(random() % 64);
    Exact out(static_cast<std::size_t>(capacity)), model(static_cast<std::size_t>(capacity));
    ASSERT_EQ(qe_base64_decode(out.bytes.get(), text.c_str(), capacity), model_decode(model.bytes.get(), text, capacity))
        << text << " " << capacity;
    ASSERT_EQ(out.contents(), model.contents()) << text << " " << capacity;
  }
}

// Long texts, which the decoder takes in spans of some thousand characters:
// a stop ("=", a stray character, the NUL) or the end of the room near the
// edges of the spans.
TEST(Base64Decode, LongTextsAgreeWithTheModel) {
  std::mt19937 random(6);
  const std::string& pick = alphabet();
  for (std::size_t length : {4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 12345u}) {
    std::string whole(length, 'A');
    for (char& c : whole) c = pick[random() % pick.size()];
    for (std::size_t stop : {4064u, 4095u, 4096u, 4097u, 4127u, 8160u, 8191u, 8192u, 8193u, 8223u}) {
      for (const char kind : {'=', '%', '\0', 'r'}) {
        std::string text = whole;
        int capacity = static_cast<int>(length);
        if (stop >= length) continue;
        if (kind == 'r') {
          capacity = static_cast<int>(stop / 4 * 3 + random() % 3);  // the room ends there
        } else {
          text[stop] = kind;
        }
        Exact out(static_cast<std::size_t>(capacity)), model(static_cast<std::size_t>(capacity));
        const int expected = model_decode(model.bytes.get(), std::string(text.c_str()), capacity);
        ASSERT_EQ(qe_base64_decode(out.bytes.get(), text.c_str(), capacity), expected) << length << " " << stop << kind;
        ASSERT_EQ(out.contents(), model.contents()) << length << " " << stop << kind;
      }
    }
  }
}

// Decoding in place, with the text's own bytes as the destination: every byte
// is written behind the character being read, so the result must be what the
// rule gives on a separate copy of the text, laid over the text.
TEST(Base64Decode, DecodesInPlace) {
  std::mt19937 random(5);
  const std::string& pick = alphabet();
  for (int round = 0; round < 5000; round++) {
    std::string text(random() % 200, 'A');
    // A third of the texts are all alphabet; in the others one character in
    // 250 is "=" and one in 250 is any byte.
    const unsigned rare = random() % 3 == 0 ? 0 : 4;
    for (char& c : text) {
      const unsigned r = random() % 1000;
      c = r < rare ? '=' : r < 2 * rare ? static_cast<char>(random() % 255 + 1) : pick[random() % pick.size()];
    }
    const int capacity = static_cast<int>(random() % (text.size() + 2));
    Bytes expected(text.c_str(), text.c_str() + text.size() + 1), actual(expected);
    const int result = model_decode(expected.data(), text, capacity);
    ASSERT_EQ(qe_base64_decode(actual.data(), reinterpret_cast<const char*>(actual.data()), capacity), result)
        << text << " " << capacity;
    ASSERT_EQ(actual, expected) << text << " " << capacity;
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::mt19937 random(4);
  for (std::size_t size = 0; size <= 1000; size++) {
    Bytes in(size);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    const std::string text = encode(in);
    Exact out(size);
    ASSERT_EQ(qe_base64_decode(out.bytes.get(), text.c_str(), static_cast<int>(size)), static_cast<int>(size));
    ASSERT_EQ(out.contents(), in) << size;
  }
}

}  // namespace
