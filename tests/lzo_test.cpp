#include "qeutil/lzo.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lzo_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Decoded {
  int flags;
  int in_left;
  int out_left;
  Bytes out;  // the decoded bytes only
};

// Decodes |stream| into an area of |out_size| bytes. Both buffers end exactly
// after their 7 padding bytes, so AddressSanitizer sees any reach beyond them;
// the shifts misalign the areas.
Decoded decode(const Bytes& stream, std::size_t out_size, std::uint8_t padding = 0,
               std::size_t in_shift = 0, std::size_t out_shift = 0) {
  Bytes in(in_shift + stream.size() + QE_LZO_INPUT_PADDING, padding);
  std::copy(stream.begin(), stream.end(), in.begin() + static_cast<std::ptrdiff_t>(in_shift));
  Bytes out(out_shift + out_size + QE_LZO_OUTPUT_PADDING, 0xA5);
  int in_left = static_cast<int>(stream.size());
  int out_left = static_cast<int>(out_size);
  Decoded d;
  d.flags = qe_lzo1x_decode(out.data() + out_shift, &out_left, in.data() + in_shift, &in_left);
  d.in_left = in_left;
  d.out_left = out_left;
  if (out_left >= 0 && static_cast<std::size_t>(out_left) <= out_size) {
    const auto begin = out.begin() + static_cast<std::ptrdiff_t>(out_shift);
    d.out.assign(begin, begin + static_cast<std::ptrdiff_t>(out_size) - out_left);
  }
  return d;
}

// Compares the library with the model on one stream, padding and area size.
void expect_as_model(const Bytes& stream, std::size_t out_size, std::uint8_t padding = 0) {
  Bytes in(stream);
  in.resize(stream.size() + QE_LZO_INPUT_PADDING, padding);
  const lzo_model::Result want = lzo_model::decode(in.data(), stream.size(), out_size);
  const Decoded got = decode(stream, out_size, padding);
  ASSERT_EQ(got.flags, want.flags) << "stream of " << stream.size() << " into " << out_size;
  ASSERT_EQ(got.in_left, want.in_left) << "stream of " << stream.size() << " into " << out_size;
  ASSERT_EQ(got.out_left, want.out_left) << "stream of " << stream.size() << " into " << out_size;
  ASSERT_EQ(got.out, want.out) << "stream of " << stream.size() << " into " << out_size;
}

Bytes repeat_pattern(const std::string& pattern, std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
  return out;
}

// --- streams with known results -------------------------------------------------

struct StreamCase {
  const char* what;
  Bytes stream;
  std::size_t out_size;
  int flags;
  int in_left;
  int out_left;
  Bytes out;
};

// Flags, both counts and the decoded bytes, exactly as the case lists them.
void expect_result(const StreamCase& c) {
    const Decoded d = decode(c.stream, c.out_size);
    EXPECT_EQ(d.flags, c.flags) << c.what;
    EXPECT_EQ(d.in_left, c.in_left) << c.what;
    EXPECT_EQ(d.out_left, c.out_left) << c.what;
    EXPECT_EQ(d.out, c.out) << c.what;
}

const Bytes kEnd = {17, 0, 0};

TEST(LzoDecode, StreamsWithKnownResults) {
  const Bytes abc23 = repeat_pattern("ABC", 23);
  const StreamCase cases[] = {
      {"end marker alone", kEnd, 16, 0, 0, 16, {}},
      {"end marker, data after it", {17, 0, 0, 1, 2, 3}, 16, 0, 3, 16, {}},
      {"empty input", {}, 16, QE_LZO_INPUT_EXHAUSTED, 0, 16, {}},
      {"five opening literals", concat({{22}, bytes_of("abcde"), kEnd}), 16, 0, 0, 11, bytes_of("abcde")},
      {"one literal, distance-1 match", {18, 65, 40, 0, 0, 17, 0, 0}, 16, 0, 0, 5, Bytes(11, 65)},
      {"three literals, distance-3 match", {20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 23, 0, 0, 0, abc23},
      {"same, larger area", {20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 32, 0, 0, 9, abc23},
      {"near match with two trailing literals", {18, 65, 66, 0, 66, 67, 17, 0, 0}, 6, 0, 0, 0,
       bytes_of("AAAABC")},
  };
  for (const StreamCase& c : cases) expect_result(c);
}

// A literal run inside the stream, then the 3-byte match 2049 back that only
// a byte below 16 directly after a literal run can express.
TEST(LzoDecode, FarShortMatchAfterLiteralRun) {
  Bytes opening(238);
  for (std::size_t i = 0; i < opening.size(); ++i) opening[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  // Opening run of 238; a medium match of 33 + 255 * 7 + 182 = 2000 bytes 238
  // back with no trailing literals; a literal run of 5; the short far match
  // 2049 back; the end marker.
  const Bytes stream = concat({{17 + 238}, opening, {32, 0, 0, 0, 0, 0, 0, 0, 182, 0xB4, 0x03},
                               {2}, bytes_of("QWERT"), {0, 0}, kEnd});
  Bytes expect = opening;
  for (int i = 0; i < 2000; ++i) expect.push_back(expect[expect.size() - 238]);
  for (char ch : std::string("QWERT")) expect.push_back(static_cast<std::uint8_t>(ch));
  for (int i = 0; i < 3; ++i) expect.push_back(expect[expect.size() - 2049]);

  const Decoded d = decode(stream, expect.size());
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.in_left, 0);
  EXPECT_EQ(d.out_left, 0);
  EXPECT_EQ(d.out, expect);
  expect_as_model(stream, expect.size());

  Bytes peer(expect.size() + 16);
  lzo_uint peer_len = expect.size();
  ASSERT_EQ(lzo1x_decompress_safe(stream.data(), stream.size(), peer.data(), &peer_len, nullptr), LZO_E_OK);
  peer.resize(peer_len);
  EXPECT_EQ(peer, expect);
}

// Streams that break off or break the rules: one line per case.
TEST(LzoDecode, MalformedStreams) {
  constexpr int kIn = QE_LZO_INPUT_EXHAUSTED, kOut = QE_LZO_OUTPUT_EXHAUSTED;
  constexpr int kBad = QE_LZO_BAD_REFERENCE, kMal = QE_LZO_MALFORMED;
  const StreamCase cases[] = {
      {"opening run cut: 3 of 5 literals", {22, 65, 66, 67}, 16, kIn, 0, 13,
       bytes_of("ABC")},
      {"opening run of 5 followed by a byte below 16", concat({{22}, bytes_of("abcde"), {5, 0, 0}}), 16, kMal, 2,
       11, bytes_of("abcde")},
      {"end marker with length field 2", {18, 65, 18, 0, 0}, 16, kMal, 0, 15, bytes_of("A")},
      {"end marker with length field 2, data after it", {18, 65, 18, 0, 0, 9, 9}, 16, kMal, 2, 15, bytes_of("A")},
      {"end marker with an extended length", {18, 65, 16, 1, 0, 0}, 16, kMal, 0, 15, bytes_of("A")},
      {"end marker cut after its first byte", {18, 65, 17}, 16, kIn, 0, 15, bytes_of("A")},
      {"end marker cut after its second byte", {18, 65, 17, 0}, 16, kIn, 0, 15, bytes_of("A")},
      {"stream without end marker", {18, 65}, 16, kIn, 0, 15, bytes_of("A")},
      {"match cut by the area", {20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 22, kOut, 2, 0, repeat_pattern("ABC", 22)},
      {"opening literals cut by the area", concat({{22}, bytes_of("abcde"), kEnd}), 3, kOut, 4, 0,
       bytes_of("abc")},
      {"literal into an empty area", {18, 65, 17, 0, 0}, 0, kOut, 3, 0, {}},
      {"trailing literals cut by the area", {18, 65, 66, 0, 66, 67, 17, 0, 0}, 5, kOut, 3, 0, bytes_of("AAAAB")},
      {"match cut by the area, trailing literals by the input", {18, 65, 66, 0, 66}, 2, kIn | kOut, 0, 0,
       bytes_of("AA")},
      {"near match 2 back after 1 byte", {18, 65, 68, 0, 17, 0, 0}, 16, kBad, 2, 15, bytes_of("A")},
      {"medium match 3 back after 1 byte", {18, 65, 40, 8, 0, 17, 0, 0}, 16, kBad, 2, 15, bytes_of("A")},
      {"far match before the start", {17, 4, 0, 17, 0, 0}, 16, kBad, 2, 16, {}},
      {"far match 32768 back is a match, not the end marker", {18, 65, 25, 0, 0, 17, 0, 0}, 16, kBad, 2, 15,
       bytes_of("A")},
      {"3-byte match 2049 back after 4 bytes", concat({{1}, bytes_of("abcd"), {0, 0}, kEnd}), 16, kBad, 2, 12,
       bytes_of("abcd")},
      {"2-byte match 2 back after 1 byte", {18, 65, 4, 0, 17, 0, 0}, 16, kBad, 2, 15, bytes_of("A")},
      {"bad match still takes its trailing literals", {18, 65, 70, 0, 66, 67, 17, 0, 0}, 16, kBad, 2, 13,
       bytes_of("ABC")},
      {"medium match length cut inside its extension", {18, 65, 32, 0}, 16, kIn, 0, 15, bytes_of("A")},
      {"literal run length cut inside its extension", {0, 0, 0}, 16, kIn, 0, 16, {}},
      {"literal run of 19 cut after 10 bytes", concat({{0, 1}, Bytes(10, 7)}), 64, kIn, 0, 54, Bytes(10, 7)},
      {"near match cut before its second byte", {18, 65, 64}, 16, kIn, 0, 15, bytes_of("A")},
      {"medium match cut before its last byte", {18, 65, 40, 0}, 16, kIn, 0, 15, bytes_of("A")},
      {"inner literal run cut by the area: its last byte is not decoded", {1, 97, 98, 99, 2, 17, 0, 0}, 3, kOut,
       3, 0, bytes_of("abc")},
      {"opening run cut by the area: its last byte is not decoded", {21, 97, 98, 99, 2, 17, 0, 0}, 3, kOut, 3, 0,
       bytes_of("abc")},
  };
  for (const StreamCase& c : cases) {
    expect_result(c);
    expect_as_model(c.stream, c.out_size);
  }
}

// After an opening run of 1 to 3 literals, a byte below 16 is a 2-byte match,
// just as after a match with that many trailing literals; liblzo2 agrees.
TEST(LzoDecode, ShortMatchAfterShortOpeningRun) {
  const Bytes stream = {19, 65, 66, 4, 0, 17, 0, 0};
  const Decoded d = decode(stream, 4);
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.in_left, 0);
  EXPECT_EQ(d.out_left, 0);
  EXPECT_EQ(d.out, bytes_of("ABAB"));

  Bytes out(4 + 16);
  lzo_uint out_len = 4;
  ASSERT_EQ(lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &out_len, nullptr), LZO_E_OK);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_len)), bytes_of("ABAB"));
}

TEST(LzoDecode, NegativeCountsActAsZero) {
  std::uint8_t in[3 + QE_LZO_INPUT_PADDING] = {18, 65, 17};
  std::uint8_t out[16 + QE_LZO_OUTPUT_PADDING] = {};
  int in_left = -5, out_left = 16;
  EXPECT_EQ(qe_lzo1x_decode(out, &out_left, in, &in_left), QE_LZO_INPUT_EXHAUSTED);
  EXPECT_EQ(in_left, 0);
  EXPECT_EQ(out_left, 16);
  in_left = 3;
  out_left = -1;
  EXPECT_EQ(qe_lzo1x_decode(out, &out_left, in, &in_left), QE_LZO_OUTPUT_EXHAUSTED);
  EXPECT_EQ(out_left, 0);
  // A stream that decodes to nothing fits an area of no bytes.
  const std::uint8_t end_only[3 + QE_LZO_INPUT_PADDING] = {17, 0, 0};
  in_left = 3;
  out_left = -5;
  EXPECT_EQ(qe_lzo1x_decode(out, &out_left, end_only, &in_left), 0);
  EXPECT_EQ(in_left, 0);
  EXPECT_EQ(out_left, 0);
}

// --- real streams from liblzo2 ------------------------------------------------------

enum class Compressor { kLzo1x1, kLzo1x999 };

Bytes lzo_compress(const Bytes& data, Compressor which) {
  static const bool initialised = lzo_init() == LZO_E_OK;
  EXPECT_TRUE(initialised);
  Bytes out(data.size() + data.size() / 16 + 64 + 3);
  lzo_uint len = out.size();
  int status;
  if (which == Compressor::kLzo1x1) {
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    status = lzo1x_1_compress(data.data(), data.size(), out.data(), &len, work.data());
  } else {
    std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
    status = lzo1x_999_compress(data.data(), data.size(), out.data(), &len, work.data());
  }
  EXPECT_EQ(status, LZO_E_OK);
  out.resize(len);
  return out;
}

Bytes text_like(std::size_t n, unsigned seed) {
  static const char* const words[] = {"the",   "time",  "stamp", "of",     "a",      "frame", "is",
                                      "given", "in",    "units", "base",   "stream", "and",   "packet",
                                      "data",  "with",  "audio", "video",  "codec",  "for",   "each",
                                      "sample", "rate", "channel", "layout", "buffer", "size", "header"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % (sizeof words / sizeof words[0])];
    s += rng() % 11 == 0 ? ".\n" : " ";
    if (rng() % 17 == 0) s += std::to_string(rng() % 100000);
  }
  s.resize(n);
  return bytes_of(s);
}

Bytes binary_like(std::size_t n, unsigned seed) {
  // Records of counters, small fields, repeated tags and some noise.
  std::mt19937 rng(seed);
  Bytes out;
  std::uint32_t counter = 0;
  while (out.size() < n) {
    const std::uint32_t fields[4] = {counter++, 0x12345678u, static_cast<std::uint32_t>(rng() % 16),
                                     static_cast<std::uint32_t>(rng())};
    for (std::uint32_t f : fields)
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
    if (rng() % 5 == 0) out.insert(out.end(), rng() % 40, static_cast<std::uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}

Bytes runs(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const std::size_t length = rng() % 8 == 0 ? rng() % 5000 : 1 + rng() % 40;
    const std::uint8_t v = static_cast<std::uint8_t>(rng() % 4);
    out.insert(out.end(), length, v);
  }
  out.resize(n);
  return out;
}

Bytes random_bytes(std::size_t n, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> samples() {
  std::vector<Sample> all;
  all.push_back({"empty", {}});
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 15u, 16u, 17u, 31u, 100u, 1000u, 4096u, 70000u}) {
    const unsigned seed = static_cast<unsigned>(n);
    all.push_back({"text " + std::to_string(n), text_like(n, seed)});
    all.push_back({"binary " + std::to_string(n), binary_like(n, seed)});
    all.push_back({"runs " + std::to_string(n), runs(n, seed)});
    all.push_back({"random " + std::to_string(n), random_bytes(n, seed)});
    all.push_back({"abc " + std::to_string(n), random_bytes(n, seed, 3)});
  }
  all.push_back({"text 3 MB", text_like(3u << 20, 3)});
  all.push_back({"binary 2 MB", binary_like(2u << 20, 2)});
  all.push_back({"runs 1 MB", runs(1u << 20, 1)});
  all.push_back({"random 1 MB", random_bytes(1u << 20, 1)});
  return all;
}

const std::vector<Sample>& sample_set() {
  static const std::vector<Sample> all = samples();
  return all;
}

struct CompressedSample {
  const Sample* sample;
  Compressor compressor;
  Bytes stream;
};

const std::vector<CompressedSample>& compressed_samples() {
  static const std::vector<CompressedSample> all = [] {
    std::vector<CompressedSample> v;
    for (const Sample& s : sample_set())
      for (Compressor c : {Compressor::kLzo1x1, Compressor::kLzo1x999})
        v.push_back({&s, c, lzo_compress(s.data, c)});
    return v;
  }();
  return all;
}

const char* name_of(Compressor c) { return c == Compressor::kLzo1x1 ? "LZO1X-1" : "LZO1X-999"; }

TEST(LzoRealStreams, DecodeExactlyIntoAreasOfEverySize) {
  for (const CompressedSample& c : compressed_samples()) {
    const Bytes& data = c.sample->data;
    const std::string what = c.sample->name + " " + name_of(c.compressor);
    // An area of exactly the decoded size, and one with room to spare.
    for (std::size_t extra : {0u, 100u}) {
      const Decoded d = decode(c.stream, data.size() + extra);
      ASSERT_EQ(d.flags, 0) << what;
      EXPECT_EQ(d.in_left, 0) << what;
      EXPECT_EQ(d.out_left, static_cast<int>(extra)) << what;
      ASSERT_TRUE(d.out == data) << what;
    }
    // One byte short: everything up to the cut is decoded.
    if (!data.empty()) {
      const Decoded d = decode(c.stream, data.size() - 1);
      EXPECT_EQ(d.flags, QE_LZO_OUTPUT_EXHAUSTED) << what;
      EXPECT_EQ(d.out_left, 0) << what;
      ASSERT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin())) << what;
    }
  }
}

// A valid stream cut anywhere is reported as cut, and nothing else: the bytes
// decoded so far are the data's beginning.
TEST(LzoRealStreams, EveryCutReportsOnlyInputExhausted) {
  for (const CompressedSample& c : compressed_samples()) {
    const Bytes& data = c.sample->data;
    const std::size_t size = c.stream.size();
    if (size > 200000) continue;
    const std::size_t step = std::max<std::size_t>(1, size / 500);
    for (std::size_t cut = 0; cut < size; cut += step) {
      const Bytes part(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded d = decode(part, data.size(), static_cast<std::uint8_t>(cut));
      ASSERT_EQ(d.flags, QE_LZO_INPUT_EXHAUSTED) << c.sample->name << " cut at " << cut;
      ASSERT_EQ(d.in_left, 0);
      ASSERT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin())) << c.sample->name << " cut at " << cut;
    }
  }
}

TEST(LzoRealStreams, MisalignedAreas) {
  for (const CompressedSample& c : compressed_samples()) {
    if (c.sample->data.size() > 5000) continue;
    for (std::size_t in_shift = 0; in_shift < 8; ++in_shift) {
      for (std::size_t out_shift = 0; out_shift < 8; ++out_shift) {
        const Decoded d = decode(c.stream, c.sample->data.size(), 0xFF, in_shift, out_shift);
        ASSERT_EQ(d.flags, 0) << c.sample->name;
        ASSERT_TRUE(d.out == c.sample->data) << c.sample->name << " shifts " << in_shift << " " << out_shift;
      }
    }
  }
}

// --- streams built instruction by instruction ----------------------------------------

// Writes valid LZO1X streams that use every instruction form with lengths and
// distances drawn over their whole ranges, including forms that compressors
// seldom emit, and keeps the data they stand for.
class StreamWriter {
 public:
  explicit StreamWriter(unsigned seed) : rng_(seed) {}

  // A stream of about |target| decoded bytes, or more when long forms run over.
  void build(std::size_t target) {
    opening();
    while (data_.size() < target) {
      if (after_ == After::kMatchNoTrailing && pick(4) == 0) {
        literal_run(4 + pick(pick(2) ? 16 : 600));
      } else {
        match();
      }
    }
    stream_.insert(stream_.end(), {17, 0, 0});
  }

  const Bytes& stream() const { return stream_; }
  const Bytes& data() const { return data_; }

 private:
  // What the next instruction byte below 16 means.
  enum class After { kLiteralRun, kMatchNoTrailing, kTrailing };

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  std::size_t pick_in(std::size_t lo, std::size_t hi) { return lo + pick(hi - lo + 1); }
  void emit(std::size_t byte) { stream_.push_back(static_cast<std::uint8_t>(byte)); }

  // z zero bytes and a non-zero byte c for a length of base + 255z + c.
  void emit_extension(std::size_t extra) {
    for (; extra > 255; extra -= 255) emit(0);
    emit(extra);
  }

  void literals(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(pick(3) == 0 ? rng_() : 'a' + pick(4));
      stream_.push_back(b);
      data_.push_back(b);
    }
  }

  void opening() {
    if (pick(2) == 0) {
      // First byte 18..255: 1 to 238 literals; after 1 to 3 of them, a byte
      // below 16 is a 2-byte match as after a match's trailing literals.
      const std::size_t n = pick(2) ? pick_in(1, 3) : pick_in(1, 238);
      emit(17 + n);
      literals(n);
      after_ = n <= 3 ? After::kTrailing : After::kLiteralRun;
    } else {
      literal_run(pick_in(4, 300));
    }
  }

  // 4 to 18 literals in the instruction byte, more through an extension.
  void literal_run(std::size_t n) {
    if (n <= 18) {
      emit(n - 3);
    } else {
      emit(0);
      emit_extension(n - 18);
    }
    literals(n);
    after_ = After::kLiteralRun;
  }

  void copy_match(std::size_t n, std::size_t dist) {
    for (std::size_t i = 0; i < n; ++i) data_.push_back(data_[data_.size() - dist]);
  }

  void match() {
    const std::size_t have = data_.size();
    const std::size_t t = pick(4);
    std::size_t n;
    std::size_t dist;
    const std::size_t form = pick(6);
    if (form == 0 && after_ == After::kTrailing && have >= 1) {
      n = 2;
      dist = pick_in(1, std::min<std::size_t>(have, 1024));
      emit((dist - 1) % 4 << 2 | t);
      emit((dist - 1) / 4);
    } else if (form == 0 && after_ == After::kLiteralRun && have >= 2049) {
      n = 3;
      dist = pick_in(2049, std::min<std::size_t>(have, 3072));
      emit((dist - 2049) % 4 << 2 | t);
      emit((dist - 2049) / 4);
    } else if (form <= 2) {
      n = pick_in(3, 8);
      dist = pick_in(1, std::min<std::size_t>(have, 2048));
      emit((n - 1) << 5 | (dist - 1) % 8 << 2 | t);
      emit((dist - 1) / 8);
    } else if (form <= 4 || have < 16385) {
      n = pick(3) == 0 ? pick_in(34, 2000) : pick_in(3, 33);
      dist = pick_in(1, std::min<std::size_t>(have, 16384));
      if (n <= 33) {
        emit(32 | (n - 2));
      } else {
        emit(32);
        emit_extension(n - 33);
      }
      emit(((dist - 1) << 2 | t) & 255);
      emit((dist - 1) >> 6);
    } else {
      n = pick(3) == 0 ? pick_in(10, 2000) : pick_in(3, 9);
      dist = pick_in(16385, std::min<std::size_t>(have, 49151));
      const std::size_t high = (dist - 16384) >= 16384 ? 8 : 0;
      if (n <= 9) {
        emit(16 | high | (n - 2));
      } else {
        emit(16 | high);
        emit_extension(n - 9);
      }
      emit(((dist - 16384) % 16384 << 2 | t) & 255);
      emit((dist - 16384) % 16384 >> 6);
    }
    copy_match(n, dist);
    literals(t);
    after_ = t == 0 ? After::kMatchNoTrailing : After::kTrailing;
  }

  std::mt19937 rng_;
  Bytes stream_;
  Bytes data_;
  After after_ = After::kLiteralRun;
};

// Streams that use every form, against liblzo2 and against the data they were
// built from: a valid stream is never refused.
TEST(LzoBuiltStreams, EveryFormDecodesAsLiblzo2Does) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    StreamWriter w(seed);
    w.build(seed % 10 == 0 ? 70000 : seed % 200);
    const Bytes& data = w.data();
    const Decoded d = decode(w.stream(), data.size());
    ASSERT_EQ(d.flags, 0) << "seed " << seed;
    ASSERT_EQ(d.in_left, 0) << "seed " << seed;
    ASSERT_EQ(d.out_left, 0) << "seed " << seed;
    ASSERT_TRUE(d.out == data) << "seed " << seed;

    Bytes peer(data.size() + 16);
    lzo_uint peer_len = data.size();
    ASSERT_EQ(lzo1x_decompress_safe(w.stream().data(), w.stream().size(), peer.data(), &peer_len, nullptr),
              LZO_E_OK)
        << "seed " << seed;
    peer.resize(peer_len);
    ASSERT_TRUE(peer == data) << "seed " << seed;
  }
}

void expect_same(const Decoded& a, const Decoded& b, const std::string& what) {
  EXPECT_EQ(a.flags, b.flags) << what;
  EXPECT_EQ(a.in_left, b.in_left) << what;
  EXPECT_EQ(a.out_left, b.out_left) << what;
  EXPECT_TRUE(a.out == b.out) << what;
}

// The padding after the input is read but never decides anything: streams
// cut anywhere, into areas of many sizes, give the same result whatever it
// holds. A stream cut inside its opening run, 22 and three of its five
// literals, is therefore reported as cut (1) and nothing more.
TEST(LzoDecode, ResultNeverDependsOnThePadding) {
  const Decoded cut_opening = decode({22, 65, 66, 67}, 16, 0x00);
  EXPECT_EQ(cut_opening.flags, QE_LZO_INPUT_EXHAUSTED);
  EXPECT_EQ(cut_opening.in_left, 0);
  EXPECT_EQ(cut_opening.out, bytes_of("ABC"));

  const std::uint8_t fills[] = {0x00, 0x01, 0x0F, 0x10, 0x11, 0x12, 0x20, 0x40, 0xFF};
  std::mt19937 rng(7);
  for (unsigned seed = 0; seed < 40; ++seed) {
    StreamWriter w(seed);
    w.build(seed % 8 == 0 ? 20000 : 60);
    const Bytes& stream = w.stream();
    const std::size_t step = std::max<std::size_t>(1, stream.size() / 200);
    for (std::size_t cut = 0; cut <= stream.size(); cut += step) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::size_t out_size = rng() % 3 == 0 ? rng() % (w.data().size() + 1) : w.data().size();
      const Decoded first = decode(part, out_size, fills[0]);
      for (std::uint8_t fill : fills) {
        expect_same(decode(part, out_size, fill), first,
                    "seed " + std::to_string(seed) + " cut " + std::to_string(cut) + " fill " +
                        std::to_string(fill));
      }
      if (HasFailure()) return;
    }
  }
}

// --- the decoder against the model on broken streams ---------------------------------

// Every cut of small real streams and a spread of cuts of the larger ones, into
// the exact area and into areas cut short.
TEST(LzoModel, TruncatedRealStreams) {
  for (const CompressedSample& c : compressed_samples()) {
    const std::size_t size = c.stream.size();
    if (size > 200000) continue;
    const std::size_t step = std::max<std::size_t>(1, size / 300);
    for (std::size_t cut = 0; cut <= size; cut += step) {
      const Bytes part(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::size_t full = c.sample->data.size();
      for (std::size_t out_size : {full, full / 2, full / 3 + 1}) {
        for (std::uint8_t padding : {0x00, 0xFF}) {
          expect_as_model(part, out_size, padding);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Real streams with bytes changed at random: the results must match the
// model, and whatever the library accepts as a complete stream, liblzo2
// decodes to the same bytes.
TEST(LzoModel, MutatedRealStreams) {
  std::mt19937 rng(4321);
  for (const CompressedSample& c : compressed_samples()) {
    if (c.stream.size() > 20000 || c.stream.size() < 4) continue;
    for (int round = 0; round < 60; ++round) {
      Bytes stream = c.stream;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes; ++k) {
        std::uint8_t& b = stream[rng() % stream.size()];
        b = rng() % 2 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(b ^ (1u << (rng() % 8)));
      }
      const std::size_t out_size = c.sample->data.size() + rng() % 64;
      expect_as_model(stream, out_size, static_cast<std::uint8_t>(rng()));
      if (HasFatalFailure()) return;

      const Decoded d = decode(stream, out_size);
      if (d.flags != 0) continue;
      Bytes out(out_size + 16);
      lzo_uint out_len = out_size;
      const std::size_t consumed = stream.size() - static_cast<std::size_t>(d.in_left);
      ASSERT_EQ(lzo1x_decompress_safe(stream.data(), consumed, out.data(), &out_len, nullptr), LZO_E_OK);
      out.resize(out_len);
      ASSERT_EQ(out, d.out);
    }
  }
}

TEST(LzoModel, RandomStreams) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    Bytes stream = random_bytes(rng() % 48, static_cast<unsigned>(round), round % 3 == 0 ? 4 : 256);
    // Start most streams with a literal run so that matches find some output.
    if (round % 2 == 0 && !stream.empty()) stream[0] = static_cast<std::uint8_t>(18 + rng() % 20);
    expect_as_model(stream, rng() % 80, static_cast<std::uint8_t>(round % 5 == 0 ? 0xFF : 0));
    if (HasFatalFailure()) return;
  }
}

// --- back-reference copy ------------------------------------------------------------

TEST(LzoBackptr, MatchesByteByByteCopy) {
  constexpr std::size_t kBefore = 16, kRoom = 100 + 12 + 8;
  for (int distance : {1, 2, 3, 5, 16}) {
    for (int length : {0, 1, 4, 5, 12, 13, 100}) {
      Bytes buffer(kBefore + kRoom);
      for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 37 + 11);
      Bytes expect = buffer;
      // Bytes past the length are written only as far as the copy's units
      // reach, and then hold the pattern's continuation.
      const int reach = distance == 1 ? length : length <= 4 ? 4 : std::max(length, 12);
      for (int i = 0; i < reach; ++i)
        expect[kBefore + static_cast<std::size_t>(i)] = expect[kBefore + static_cast<std::size_t>(i - distance)];
      qe_memcpy_backptr(buffer.data() + kBefore, distance, length);
      EXPECT_EQ(buffer, expect) << "distance " << distance << " length " << length;
    }
  }
}

// Every distance up to 40 and beyond, every length up to 300: the doubling
// blocks meet the remainder at every offset.
TEST(LzoBackptr, SweepOfDistancesAndLengths) {
  constexpr std::size_t kBefore = 600, kRoom = 300 + 12;
  Bytes start(kBefore + kRoom);
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 151 + i / 7);
  for (int distance = 1; distance <= 600; distance += distance < 40 ? 1 : 37) {
    for (int length = 0; length <= 300; ++length) {
      Bytes buffer = start;
      Bytes expect = start;
      const int reach = distance == 1 ? length : length <= 4 ? 4 : std::max(length, 12);
      for (int i = 0; i < reach; ++i)
        expect[kBefore + static_cast<std::size_t>(i)] = expect[kBefore + static_cast<std::size_t>(i - distance)];
      qe_memcpy_backptr(buffer.data() + kBefore, distance, length);
      ASSERT_TRUE(buffer == expect) << "distance " << distance << " length " << length;
    }
  }
}

}  // namespace
