// The processor-specific paths against the portable code: each path on its
// own is compared with every path switched off, on random inputs of every
// length from 0 to 4096 bytes at every alignment, with random running values,
// keys and contexts. A path this processor lacks is skipped, never passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hash_testing.h"
#include "internal/cpu_paths.h"
#include "qeutil/aes.h"
#include "qeutil/base64.h"
#include "qeutil/checksum.h"
#include "platform_testing.h"
#include "qeutil/sha.h"

namespace {

using hash_testing::Bytes;
using qe::internal::CpuPathSet;
using qe::internal::cpu_paths_available;
using qe::internal::cpu_paths_mask;

constexpr CpuPathSet kNoPath = 0;
constexpr std::size_t kLongest = 4096;
constexpr std::size_t kAlignments = 64;  // the widest vector is 64 bytes

const char* name_of(CpuPathSet path) {
  for (const auto& p : qe::internal::kCpuPathNames) {
    if (p.path == path) return p.name;
  }
  return "?";
}

// Every test starts and ends with all paths allowed.
class CpuPaths : public testing::Test {
 protected:
  void TearDown() override { cpu_paths_mask(~kNoPath); }
};

#define REQUIRE_PATH(path)                                                                 \
  if ((cpu_paths_available() & (path)) == 0) {                                            \
    GTEST_SKIP() << "this processor has no path " << name_of(path);                       \
  }

// Runs `f` with only `allowed` switched on.
template <typename F>
auto with_paths(CpuPathSet allowed, F&& f) {
  cpu_paths_mask(allowed);
  return f();
}

// A buffer whose data starts `offset` bytes past a 32-byte boundary, with the
// bytes around it filled with a guard value.
class Placed {
 public:
  Placed(std::size_t size, std::size_t offset, std::uint8_t guard = 0xA5)
      : storage_(size + 4 * kAlignments, guard),
        start_((kAlignments - reinterpret_cast<std::uintptr_t>(storage_.data()) % kAlignments) % kAlignments +
               kAlignments + offset),
        size_(size) {}
  Placed(const Bytes& bytes, std::size_t offset) : Placed(bytes.size(), offset) {
    std::copy(bytes.begin(), bytes.end(), data());
  }
  std::uint8_t* data() { return storage_.data() + start_; }
  // The data with kAlignments guard bytes on either side.
  Bytes whole() const {
    return Bytes(storage_.begin() + static_cast<std::ptrdiff_t>(start_ - kAlignments),
                 storage_.begin() + static_cast<std::ptrdiff_t>(start_ + size_ + kAlignments));
  }


 private:
  Bytes storage_;
  std::size_t start_, size_;
};

// A copy of bytes in a heap block of its own that ends with them, `offset`
// bytes from its start: a kernel that loads a vector past the last byte,
// even one within the same page, then reads outside the block, which the
// address sanitizer reports.
class EndsTheBlock {
 public:
  EndsTheBlock(const std::uint8_t* bytes, std::size_t size, std::size_t offset)
      : storage_(new std::uint8_t[offset + size]), offset_(offset) {
    std::copy(bytes, bytes + size, data());
  }
  std::uint8_t* data() { return storage_.get() + offset_; }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t offset_;
};

// --- what the processor has -------------------------------------------------------

struct PathNeeds {
  CpuPathSet path;
  std::vector<std::string> needs;
};

// A path is there exactly when the processor has all it needs.
void expect_paths_match(const std::set<std::string>& features, const std::vector<PathNeeds>& paths) {
  const CpuPathSet available = cpu_paths_available();
  CpuPathSet listed = 0;
  for (const auto& p : paths) {
    listed |= p.path;
    const bool has_all =
        std::all_of(p.needs.begin(), p.needs.end(), [&](const std::string& f) { return features.count(f) != 0; });
    EXPECT_EQ((available & p.path) != 0, has_all) << name_of(p.path);
  }
  EXPECT_EQ(listed, qe::internal::kCpuPathsBuilt) << "a path without its features here";
}

#if defined(__x86_64__)
std::optional<std::set<std::string>> cpuinfo_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return std::nullopt;
}

// The detection agrees with what the kernel reports.
TEST_F(CpuPaths, DetectionMatchesTheProcessorFlags) {
  const auto flags = cpuinfo_flags();
  if (!flags) GTEST_SKIP() << "no /proc/cpuinfo";
  expect_paths_match(*flags, {
                                 {qe::internal::kCpuSha1, {"sha_ni", "sse4_1", "ssse3"}},
                                 {qe::internal::kCpuSha256, {"sha_ni", "sse4_1", "ssse3"}},
                                 {qe::internal::kCpuAes, {"aes"}},
                                 {qe::internal::kCpuCrcFold, {"pclmulqdq", "sse4_1", "ssse3"}},
                                 {qe::internal::kCpuAdler32Wide, {"avx", "avx2"}},
                                 {qe::internal::kCpuBase64Wide, {"avx", "avx2"}},
                                 {qe::internal::kCpuCrcFoldWide,
                                  {"pclmulqdq", "sse4_1", "ssse3", "avx", "avx2", "vpclmulqdq"}},
                                 {qe::internal::kCpuAesWide, {"aes", "avx", "avx2", "vaes"}},
                                 {qe::internal::kCpuCrcFold512,
                                  {"pclmulqdq", "sse4_1", "ssse3", "avx", "avx2", "vpclmulqdq", "avx512f", "avx512bw"}},
                                 {qe::internal::kCpuBase64_512, {"avx", "avx512f", "avx512bw", "avx512vbmi"}},
                             });
}
#elif defined(__aarch64__)
// The features of the HWCAP word as /proc/self/auxv holds it, named as the
// kernel names them in /proc/cpuinfo. Under qemu-user /proc/cpuinfo shows
// the host's processor, but the auxiliary vector is the emulated one's.
std::optional<std::set<std::string>> hwcap_features() {
  constexpr std::uint64_t kAtHwcap = 16;
  const struct {
    std::uint64_t bit;
    const char* name;
  } kBits[] = {{1u << 1, "asimd"}, {1u << 3, "aes"}, {1u << 4, "pmull"}, {1u << 5, "sha1"}, {1u << 6, "sha2"}};
  std::ifstream in("/proc/self/auxv", std::ios::binary);
  for (std::uint64_t entry[2]; in.read(reinterpret_cast<char*>(entry), sizeof entry) && entry[0] != 0;) {
    if (entry[0] != kAtHwcap) continue;
    std::set<std::string> features;
    for (const auto& b : kBits) {
      if ((entry[1] & b.bit) != 0) features.insert(b.name);
    }
    return features;
  }
  return std::nullopt;
}

// The detection agrees with the feature bits the kernel gives the process.
TEST_F(CpuPaths, DetectionMatchesTheProcessorFlags) {
  const auto features = hwcap_features();
  if (!features) GTEST_SKIP() << "no AT_HWCAP in /proc/self/auxv";
  expect_paths_match(*features, {
                                    {qe::internal::kCpuSha1, {"sha1"}},
                                    {qe::internal::kCpuSha256, {"sha2"}},
                                    {qe::internal::kCpuAes, {"aes"}},
                                    {qe::internal::kCpuCrcFold, {"pmull"}},
                                    {qe::internal::kCpuAdler32Wide, {"asimd"}},
                                    {qe::internal::kCpuBase64Wide, {"asimd"}},
                                });
}
#endif

TEST_F(CpuPaths, MaskSwitchesPathsOffAndOn) {
  const CpuPathSet available = cpu_paths_available();
  EXPECT_EQ(cpu_paths_mask(kNoPath), kNoPath);
  EXPECT_FALSE(qe::internal::cpu_path_enabled<qe::internal::kCpuAes>());
  EXPECT_EQ(cpu_paths_mask(~kNoPath), available);
  EXPECT_EQ(qe::internal::cpu_path_enabled<qe::internal::kCpuAes>(), (available & qe::internal::kCpuAes) != 0);
}

// --- SHA ------------------------------------------------------------------------------

Bytes sha_digest(int bits, const std::uint8_t* data, const std::vector<std::size_t>& pieces) {
  alignas(8) std::uint8_t storage[256];
  auto* ctx = reinterpret_cast<QeShaContext*>(storage);
  EXPECT_EQ(qe_sha_init(ctx, bits), 0);
  for (std::size_t piece : pieces) {
    qe_sha_update(ctx, data, static_cast<unsigned int>(piece));
    data += piece;
  }
  Bytes digest(static_cast<std::size_t>(bits / 8));
  qe_sha_final(ctx, digest.data());
  return digest;
}

void compare_sha(CpuPathSet path, const std::vector<int>& bits) {
  std::mt19937_64 rng(path);
  const Bytes message = hash_testing::random_bytes(rng, kLongest + kAlignments);
  for (int b : bits) {
    for (std::size_t length = 0; length <= kLongest; length++) {
      const std::size_t offset = length % kAlignments;
      const Bytes expected = with_paths(kNoPath, [&] { return sha_digest(b, message.data() + offset, {length}); });
      const Placed copy(Bytes(message.begin() + static_cast<std::ptrdiff_t>(offset),
                              message.begin() + static_cast<std::ptrdiff_t>(offset + length)),
                        (length * 7) % kAlignments);
      Placed mutable_copy = copy;
      const Bytes got = with_paths(path, [&] { return sha_digest(b, mutable_copy.data(), {length}); });
      ASSERT_EQ(hash_testing::hex(got), hash_testing::hex(expected)) << b << " bits, length " << length;
    }
    // Pieces that leave the block position anywhere, from every alignment.
    for (std::size_t offset = 0; offset < kAlignments; offset++) {
      const auto pieces = hash_testing::random_pieces(rng, kLongest - offset);
      const Bytes expected = with_paths(kNoPath, [&] { return sha_digest(b, message.data() + offset, pieces); });
      const Bytes got = with_paths(path, [&] { return sha_digest(b, message.data() + offset, pieces); });
      ASSERT_EQ(hash_testing::hex(got), hash_testing::hex(expected)) << b << " bits in pieces, offset " << offset;
    }
  }
}

TEST_F(CpuPaths, Sha1) {
  REQUIRE_PATH(qe::internal::kCpuSha1);
  compare_sha(qe::internal::kCpuSha1, {160});
}

TEST_F(CpuPaths, Sha256AndSha224) {
  REQUIRE_PATH(qe::internal::kCpuSha256);
  compare_sha(qe::internal::kCpuSha256, {224, 256});
}

// --- AES ------------------------------------------------------------------------------

constexpr int kAesContextSize = 276;

struct AesRun {
  Bytes dst, iv, context;
  friend bool operator==(const AesRun&, const AesRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const AesRun& r) {
    return out << "dst " << hash_testing::hex(r.dst) << " iv " << hash_testing::hex(r.iv) << " context "
               << hash_testing::hex(r.context);
  }
};

// One call of qe_aes_crypt on copies, the output buffer at `dst_offset` (or
// the input itself), returning everything the call may write: the whole
// output buffer with its guards, the vector and the context.
AesRun aes_run(const Bytes& context, const Bytes& input, std::size_t src_offset, std::size_t dst_offset, bool in_place,
               const Bytes& iv, bool decrypt) {
  Bytes ctx = context;
  Placed src(input, src_offset);
  Placed dst(input.size(), dst_offset);
  Bytes vector = iv;
  const int count = static_cast<int>(input.size() / 16);
  std::uint8_t* out = in_place ? src.data() : dst.data();
  qe_aes_crypt(reinterpret_cast<QeAesContext*>(ctx.data()), out, src.data(), count, iv.empty() ? nullptr : vector.data(),
               decrypt);
  return {in_place ? src.whole() : dst.whole(), vector, ctx};
}

// `path` alone (CBC encryption then runs the portable code beside the wide
// path) against the portable code.
void compare_aes_every_mode(CpuPathSet path) {
  std::mt19937_64 rng(197);
  for (int key_bits : {128, 192, 256}) {
    for (int context_decrypts : {0, 1}) {
      const Bytes key = hash_testing::random_bytes(rng, static_cast<std::size_t>(key_bits / 8));
      Bytes context(kAesContextSize);
      ASSERT_EQ(qe_aes_init(reinterpret_cast<QeAesContext*>(context.data()), key.data(), key_bits, context_decrypts), 0);
      // The direction of the call is also the other one, whose output is
      // meaningless but must still be the same on every path.
      for (int decrypt : {0, 1}) {
        for (bool cbc : {false, true}) {
          for (std::size_t blocks = 0; blocks <= kLongest / 16; blocks++) {
            const Bytes input = hash_testing::random_bytes(rng, 16 * blocks);
            const Bytes iv = cbc ? hash_testing::random_bytes(rng, 16) : Bytes{};
            const std::size_t src_offset = rng() % kAlignments, dst_offset = rng() % kAlignments;
            const bool in_place = rng() % 3 == 0;
            const auto run = [&] { return aes_run(context, input, src_offset, dst_offset, in_place, iv, decrypt); };
            ASSERT_EQ(with_paths(path, run), with_paths(kNoPath, run))
                << key_bits << "-bit key, context decrypts " << context_decrypts << ", decrypt " << decrypt
                << (cbc ? " CBC " : " ECB ") << blocks << " blocks";
          }
        }
      }
    }
  }
}

TEST_F(CpuPaths, AesEveryModeKeyAndDirection) {
  REQUIRE_PATH(qe::internal::kCpuAes);
  compare_aes_every_mode(qe::internal::kCpuAes);
}

TEST_F(CpuPaths, AesWideEveryModeKeyAndDirection) {
  REQUIRE_PATH(qe::internal::kCpuAesWide);
  compare_aes_every_mode(qe::internal::kCpuAesWide);
}

// Every alignment of both buffers for the counts around the width of the
// interleaved blocks: eight on the narrow path, sixteen on the wide one.
void compare_aes_every_alignment(CpuPathSet path, std::size_t most_blocks) {
  std::mt19937_64 rng(38);
  const Bytes key = hash_testing::random_bytes(rng, 16);
  for (int decrypt : {0, 1}) {
    Bytes context(kAesContextSize);
    ASSERT_EQ(qe_aes_init(reinterpret_cast<QeAesContext*>(context.data()), key.data(), 128, decrypt), 0);
    for (std::size_t blocks = 1; blocks <= most_blocks; blocks++) {
      const Bytes input = hash_testing::random_bytes(rng, 16 * blocks);
      const Bytes iv = hash_testing::random_bytes(rng, 16);
      for (std::size_t src_offset = 0; src_offset < 16; src_offset++) {
        for (std::size_t dst_offset = 0; dst_offset < 16; dst_offset++) {
          for (const Bytes& vector : {Bytes{}, iv}) {
            const auto run = [&] { return aes_run(context, input, src_offset, dst_offset, false, vector, decrypt); };
            ASSERT_EQ(with_paths(path, run), with_paths(kNoPath, run))
                << blocks << " blocks at " << src_offset << " and " << dst_offset;
          }
        }
      }
    }
  }
}

TEST_F(CpuPaths, AesEveryAlignment) {
  REQUIRE_PATH(qe::internal::kCpuAes);
  compare_aes_every_alignment(qe::internal::kCpuAes, 17);
}

TEST_F(CpuPaths, AesWideEveryAlignment) {
  REQUIRE_PATH(qe::internal::kCpuAesWide);
  compare_aes_every_alignment(qe::internal::kCpuAesWide, 33);
}

// --- CRC ------------------------------------------------------------------------------

// x^e modulo x^32 + q, with q in normal form (bit i the coefficient of x^i),
// one power at a time.
std::uint32_t power_mod(std::uint32_t q, std::size_t e) {
  std::uint32_t r = 1;
  for (std::size_t i = 0; i < e; i++) r = (r << 1) ^ ((r >> 31) ? q : 0);
  return r;
}

std::uint32_t reverse_bits(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; i++) r |= ((v >> i) & 1) << (31 - i);
  return r;
}

std::uint64_t reverse_bits64(std::uint64_t v) {
  return std::uint64_t{reverse_bits(static_cast<std::uint32_t>(v))} << 32 | reverse_bits(static_cast<std::uint32_t>(v >> 32));
}

// The quotient x^96 / (x^32 + q) without its x^64 term, by long division of
// the polynomial written out bit by bit (bit i the coefficient of x^i).
std::uint64_t quotient_x96(std::uint32_t q) {
  std::bitset<97> remainder;
  remainder.set(96);
  std::bitset<97> divisor(q);
  divisor.set(32);
  std::uint64_t quotient = 0;
  for (int shift = 64; shift >= 0; shift--) {
    if (!remainder.test(static_cast<std::size_t>(32 + shift))) continue;
    remainder ^= divisor << static_cast<std::size_t>(shift);
    if (shift < 64) quotient |= std::uint64_t{1} << shift;
  }
  return quotient;
}

// The fold keys worked out from the CRC's parameters alone: the byte rule of
// a context divides by x^32 plus the polynomial moved to the top of 32 bits
// (most significant bit first) or plus the reflected polynomial read
// backwards (least significant bit first).
qe::internal::cpu::CrcFoldKeys expected_keys(bool lsb_first, int width, std::uint32_t polynomial) {
  const std::uint32_t q = lsb_first ? reverse_bits(polynomial) : polynomial << (32 - width);
  const auto key = [&](std::size_t bits) -> std::uint64_t {
    if (lsb_first) return std::uint64_t{reverse_bits(power_mod(q, bits - 1))} << 32;
    return power_mod(q, bits);
  };
  const auto pair = [&](std::size_t bits) -> qe::internal::cpu::CrcFoldPair {
    if (lsb_first) return {key(bits + 64), key(bits)};
    return {key(bits), key(bits + 64)};
  };
  qe::internal::cpu::CrcFoldKeys keys{};
  keys.reflected = lsb_first;
  for (std::size_t i = 0; i < qe::internal::cpu::kCrcFoldDistances; i++) keys.by[i] = pair(128 * (i + 1));
  // The kernels' tests use these keys, so that their longest loop runs for
  // every CRC.
  keys.has_by_256 = true;
  keys.by_256 = pair(2048);
  if (lsb_first) {
    keys.reduction = {std::uint64_t{reverse_bits(power_mod(q, 96))} << 1, reverse_bits64(quotient_x96(q)),
                      std::uint64_t{reverse_bits(q)} << 1};
  } else {
    keys.reduction = {power_mod(q, 96), quotient_x96(q), q};
  }
  return keys;
}

struct CrcCase {
  std::string label;
  std::vector<QeCrcTable> memory;  // a caller's context, or empty
  const QeCrcTable* table;
  std::optional<qe::internal::cpu::CrcFoldKeys> keys;  // none for a context init did not make
  // The all-zero table of the polynomial 0 is that of both bit orders, which
  // then give the same CRCs.
  bool either_order = false;
};

std::vector<CrcCase> crc_cases() {
  std::vector<CrcCase> cases;
  const struct {
    bool lsb_first;
    int width;
    std::uint32_t polynomial;
  } models[] = {{false, 8, 0x07},        {false, 16, 0x8005},     {false, 16, 0x1021},
                {false, 32, 0x04C11DB7}, {true, 32, 0xEDB88320},  {true, 32, 0x82F63B78},
                {true, 16, 0xA001},      {false, 24, 0x864CFB},   {true, 8, 0xE0},
                {false, 32, 0},          {true, 32, 0},           {true, 9, 0x100},
                {false, 12, 0x80F},      {true, 31, 0x2C0A1B3D},  {false, 32, 0x1EDC6F41}};
  for (int id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
    cases.push_back({"predefined " + std::to_string(id), {}, qe_crc_get_table(id),
                     expected_keys(models[id].lsb_first, models[id].width, models[id].polynomial)});
  }
  for (const auto& m : models) {
    for (int size : {1028, 4096}) {
      CrcCase c{(m.lsb_first ? "lsb " : "msb ") + std::to_string(m.width) + " " + std::to_string(m.polynomial) + " in " +
                    std::to_string(size),
                std::vector<QeCrcTable>(static_cast<std::size_t>(size) / 4), nullptr,
                expected_keys(m.lsb_first, m.width, m.polynomial)};
      EXPECT_EQ(qe_crc_init(c.memory.data(), m.lsb_first, m.width, m.polynomial, size), 0);
      c.either_order = m.polynomial == 0;
      cases.push_back(std::move(c));
    }
  }
  // Contexts that qe_crc_init cannot have made: one entry of T0, T1, T2 or T3
  // changed. qe_crc gives what their tables give.
  for (std::size_t word : {std::size_t{37}, std::size_t{256 + 200}, std::size_t{512 + 1}, std::size_t{768 + 255}}) {
    CrcCase c{"changed word " + std::to_string(word), std::vector<QeCrcTable>(1024), nullptr, std::nullopt};
    EXPECT_EQ(qe_crc_init(c.memory.data(), 1, 32, 0xEDB88320, 4096), 0);
    c.memory[word] ^= 0x00010000;
    cases.push_back(std::move(c));
  }
  CrcCase bytewise{"changed byte-wise", std::vector<QeCrcTable>(257), nullptr, std::nullopt};
  EXPECT_EQ(qe_crc_init(bytewise.memory.data(), 0, 16, 0x1021, 1028), 0);
  bytewise.memory[0x80] ^= 1;
  cases.push_back(std::move(bytewise));
  for (CrcCase& c : cases) {
    if (!c.memory.empty()) c.table = c.memory.data();
  }
  return cases;
}

void expect_same_keys(const qe::internal::cpu::CrcFoldKeys& got, const qe::internal::cpu::CrcFoldKeys& want,
                      bool either_order) {
  if (!either_order) {
    EXPECT_EQ(got.reflected, want.reflected);
  }
  for (std::size_t i = 0; i < qe::internal::cpu::kCrcFoldDistances; i++) {
    EXPECT_EQ(got.by[i].low_lane, want.by[i].low_lane) << "over " << 16 * (i + 1);
    EXPECT_EQ(got.by[i].high_lane, want.by[i].high_lane) << "over " << 16 * (i + 1);
  }
  if (got.has_by_256) {
    EXPECT_EQ(got.by_256.low_lane, want.by_256.low_lane);
    EXPECT_EQ(got.by_256.high_lane, want.by_256.high_lane);
  }
  EXPECT_EQ(got.reduction.x96, want.reduction.x96);
  EXPECT_EQ(got.reduction.quotient, want.reduction.quotient);
  EXPECT_EQ(got.reduction.generator, want.reduction.generator);
}

// The keys come from the context alone, and agree with those worked out from
// the parameters; a context that qe_crc_init cannot have made has none.
TEST_F(CpuPaths, CrcKeysFromTheContext) {
  for (const CrcCase& c : crc_cases()) {
    SCOPED_TRACE(c.label);
    const auto keys = qe::internal::crc_fold_keys_for(c.table);
    ASSERT_EQ(keys.has_value(), c.keys.has_value());
    if (keys) {
      expect_same_keys(*keys, *c.keys, c.either_order);
      // Only the predefined CRCs' keys reach 256 bytes.
      EXPECT_EQ(keys->has_by_256, c.memory.empty());
    }
  }
}

using FoldKernel = std::uint32_t (*)(const qe::internal::cpu::CrcFoldKeys&, std::uint32_t, const std::uint8_t*,
                                     std::size_t);

// The folding kernels that this processor runs.
std::vector<FoldKernel> fold_kernels() {
  std::vector<FoldKernel> kernels = {qe::internal::cpu::crc_fold};
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFoldWide) != 0) {
    if ((cpu_paths_available() & qe::internal::kCpuCrcFoldWide) != 0) kernels.push_back(qe::internal::cpu::crc_fold_wide);
  }
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFold512) != 0) {
    if ((cpu_paths_available() & qe::internal::kCpuCrcFold512) != 0) kernels.push_back(qe::internal::cpu::crc_fold_512);
  }
  return kernels;
}

// The folding kernels with the independently worked out keys give the table
// code's CRC, on every length from 16 (the kernels' least) to the point where
// the longest loops run several rounds, each ending its own heap block.
void check_fold_kernel(FoldKernel crc_fold) {
  std::mt19937_64 rng(3);
  const Bytes data = hash_testing::random_bytes(rng, kLongest + kAlignments);
  for (const CrcCase& c : crc_cases()) {
    if (!c.keys) continue;
    SCOPED_TRACE(c.label);
    for (std::size_t size = 16; size <= kLongest; size += size < 1024 ? 1 : 1 + rng() % 50) {
      EndsTheBlock copy(data.data(), size, rng() % kAlignments);
      const std::uint8_t* p = copy.data();
      const std::uint32_t running = static_cast<std::uint32_t>(rng());
      const std::uint32_t got = crc_fold(*c.keys, running, p, size);
      cpu_paths_mask(kNoPath);
      ASSERT_EQ(got, qe_crc(c.table, running, p, size)) << size;
    }
  }
}

TEST_F(CpuPaths, CrcFoldKernel) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold);
  check_fold_kernel(qe::internal::cpu::crc_fold);
}

// Only the x86-64 paths have the wider kernels.
TEST_F(CpuPaths, CrcFoldWideKernel) {
  REQUIRE_PATH(qe::internal::kCpuCrcFoldWide);
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFoldWide) != 0) {
    check_fold_kernel(qe::internal::cpu::crc_fold_wide);
  }
}

TEST_F(CpuPaths, CrcFold512Kernel) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold512);
  if constexpr ((qe::internal::kCpuPathsBuilt & qe::internal::kCpuCrcFold512) != 0) {
    check_fold_kernel(qe::internal::cpu::crc_fold_512);
  }
}

// Every width in both bit orders and both forms, beyond the cases above: the
// context's keys are those of its parameters, and every kernel's folds of
// short messages, which end in the reduction, give the tables' CRC.
TEST_F(CpuPaths, CrcEveryWidthAndOrder) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold);
  std::mt19937_64 rng(33);
  const Bytes data = hash_testing::random_bytes(rng, 300);
  const std::vector<FoldKernel> kernels = fold_kernels();
  for (int width = 8; width <= 32; width++) {
    const std::uint32_t below = width == 32 ? ~0u : (1u << width) - 1;
    for (int lsb_first : {0, 1}) {
      for (int size : {1028, 4096}) {
        const std::uint32_t polynomial = std::max(static_cast<std::uint32_t>(rng()) & below, 1u);
        SCOPED_TRACE(testing::Message() << (lsb_first ? "lsb " : "msb ") << width << " " << polynomial << " in "
                                        << size);
        std::vector<QeCrcTable> table(static_cast<std::size_t>(size) / 4);
        ASSERT_EQ(qe_crc_init(table.data(), lsb_first, width, polynomial, size), 0);
        const auto keys = qe::internal::crc_fold_keys_for(table.data());
        ASSERT_TRUE(keys.has_value());
        expect_same_keys(*keys, expected_keys(lsb_first, width, polynomial), false);
        for (std::size_t length = 16; length <= data.size(); length++) {
          const std::uint32_t running = static_cast<std::uint32_t>(rng());
          cpu_paths_mask(kNoPath);
          const std::uint32_t expected = qe_crc(table.data(), running, data.data(), length);
          for (FoldKernel fold : kernels) ASSERT_EQ(fold(*keys, running, data.data(), length), expected) << length;
        }
      }
    }
  }
}

// qe_crc with each folding path alone and with every path off.
void compare_crc_every_length(CpuPathSet path) {
  std::mt19937_64 rng(32);
  const Bytes data = hash_testing::random_bytes(rng, kLongest + kAlignments);
  for (const CrcCase& c : crc_cases()) {
    SCOPED_TRACE(c.label);
    const std::vector<QeCrcTable> before = c.memory;
    for (std::size_t size = 0; size <= kLongest; size++) {
      EndsTheBlock copy(data.data(), size, (size + c.label.size()) % kAlignments);
      const std::uint8_t* p = copy.data();
      const std::uint32_t running = static_cast<std::uint32_t>(rng());
      const auto run = [&] { return qe_crc(c.table, running, p, size); };
      ASSERT_EQ(with_paths(path, run), with_paths(kNoPath, run)) << size;
    }
    EXPECT_EQ(c.memory, before) << "the context was written";
  }
}

TEST_F(CpuPaths, CrcEveryLengthAndContext) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold);
  compare_crc_every_length(qe::internal::kCpuCrcFold);
}

TEST_F(CpuPaths, CrcWideEveryLengthAndContext) {
  REQUIRE_PATH(qe::internal::kCpuCrcFoldWide);
  compare_crc_every_length(qe::internal::kCpuCrcFoldWide);
}

TEST_F(CpuPaths, Crc512EveryLengthAndContext) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold512);
  compare_crc_every_length(qe::internal::kCpuCrcFold512);
}

// Long buffers at every alignment, where the fold runs many rounds.
TEST_F(CpuPaths, CrcLongBuffersAtEveryAlignment) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold);
  std::mt19937_64 rng(64);
  const Bytes data = hash_testing::random_bytes(rng, (1 << 20) + kAlignments);
  const auto cases = crc_cases();
  for (std::size_t offset = 0; offset < kAlignments; offset++) {
    const CrcCase& c = cases[offset % cases.size()];
    const std::size_t size = (1 << 20) - offset * 3;
    const auto run = [&] { return qe_crc(c.table, 0xFFFFFFFF, data.data() + offset, size); };
    const std::uint32_t expected = with_paths(kNoPath, run);
    ASSERT_EQ(with_paths(qe::internal::kCpuCrcFold, run), expected) << c.label << " at " << offset;
    ASSERT_EQ(with_paths(~kNoPath, run), expected) << c.label << " at " << offset;
  }
}

// Bytes copied to the end of a readable page that an inaccessible page
// follows, so that a load past the last byte faults on every target, also
// where the address sanitizer does not run (the emulated ones).
class EndsAtAGuardPage {
 public:
  EndsAtAGuardPage(const std::uint8_t* bytes, std::size_t size)
      : page_(platform_testing::page_size()),
        readable_((size + page_ - 1) / page_ * page_),
        pages_(readable_ + page_, platform_testing::Access::read_write) {
    if (!mapped()) return;
    std::copy(bytes, bytes + size, data(size));
    pages_.make_inaccessible(readable_, page_);
  }
  bool mapped() const { return pages_.mapped(); }
  // The copy of `size` bytes, which ends where the guard page starts.
  std::uint8_t* data(std::size_t size) { return pages_.data() + readable_ - size; }

 private:
  std::size_t page_, readable_;
  platform_testing::Pages pages_;
};

// The folding kernels and qe_crc on the folding paths read no byte past the
// data: every length to 4096 with its last byte before a guard page, so that
// each length leaves a different tail after the 16-byte units.
TEST_F(CpuPaths, CrcFoldingStopsAtTheLastByte) {
  REQUIRE_PATH(qe::internal::kCpuCrcFold);
  std::mt19937_64 rng(16);
  const Bytes data = hash_testing::random_bytes(rng, kLongest);
  EndsAtAGuardPage guarded(data.data(), kLongest);
  if (!guarded.mapped()) GTEST_SKIP() << "cannot map a guard page";
  const std::vector<FoldKernel> kernels = fold_kernels();
  const auto cases = crc_cases();
  for (std::size_t size = 0; size <= kLongest; size++) {
    const std::uint8_t* p = guarded.data(size);
    const CrcCase& c = cases[size % cases.size()];
    SCOPED_TRACE(c.label);
    if (c.keys && size >= 16) {
      for (FoldKernel fold : kernels) {
        cpu_paths_mask(kNoPath);
        const std::uint32_t expected = qe_crc(c.table, 0, p, size);
        ASSERT_EQ(fold(*c.keys, 0, p, size), expected) << size;
      }
    }
    const auto run = [&] { return qe_crc(c.table, 0xFFFFFFFF, p, size); };
    ASSERT_EQ(with_paths(~kNoPath, run), with_paths(kNoPath, run)) << size;
  }
}

// qe_aes_crypt on every path reads no byte past the source blocks and writes
// none past the destination: both end where a guard page starts, for every
// count around the widths of the interleaved groups.
TEST_F(CpuPaths, AesStopsAtTheLastBlock) {
  REQUIRE_PATH(qe::internal::kCpuAes);
  constexpr std::size_t kMostBlocks = 40;
  std::mt19937_64 rng(40);
  const Bytes data = hash_testing::random_bytes(rng, 16 * kMostBlocks);
  EndsAtAGuardPage src_page(data.data(), data.size()), dst_page(data.data(), data.size());
  if (!src_page.mapped() || !dst_page.mapped()) GTEST_SKIP() << "cannot map a guard page";
  const Bytes key = hash_testing::random_bytes(rng, 32);
  for (int decrypt : {0, 1}) {
    Bytes context(kAesContextSize);
    ASSERT_EQ(qe_aes_init(reinterpret_cast<QeAesContext*>(context.data()), key.data(), 256, decrypt), 0);
    for (bool cbc : {false, true}) {
      for (std::size_t blocks = 1; blocks <= kMostBlocks; blocks++) {
        const auto run = [&] {
          Bytes ctx = context, iv(16, 0x3C);
          std::uint8_t* out = dst_page.data(16 * blocks);
          qe_aes_crypt(reinterpret_cast<QeAesContext*>(ctx.data()), out, src_page.data(16 * blocks),
                       static_cast<int>(blocks), cbc ? iv.data() : nullptr, decrypt);
          return AesRun{Bytes(out, out + 16 * blocks), iv, ctx};
        };
        const AesRun expected = with_paths(kNoPath, run);
        // The narrow path alone, and then the wide one where there is one.
        for (CpuPathSet path : {qe::internal::kCpuAes, ~kNoPath}) {
          ASSERT_EQ(with_paths(path, run), expected)
              << (path == qe::internal::kCpuAes ? "narrow, " : "all paths, ") << blocks << (cbc ? " CBC" : " ECB");
        }
      }
    }
  }
}

// --- Adler-32 -------------------------------------------------------------------------

// Random running values, halves at or above the modulus among them.
std::uint32_t random_adler(std::mt19937_64& rng) {
  switch (rng() % 3) {
    case 0: return static_cast<std::uint32_t>(rng());
    case 1: return static_cast<std::uint32_t>(rng() % 65521) << 16 | static_cast<std::uint32_t>(rng() % 65521);
    default: return 0xFFFFFFFFu - static_cast<std::uint32_t>(rng() % 16);
  }
}

TEST_F(CpuPaths, Adler32EveryLengthAndAlignment) {
  REQUIRE_PATH(qe::internal::kCpuAdler32Wide);
  std::mt19937_64 rng(1950);
  const Bytes data = hash_testing::random_bytes(rng, kLongest + kAlignments);
  for (std::size_t size = 0; size <= kLongest; size++) {
    for (std::size_t offset = 0; offset < kAlignments; offset += 1 + size % 5) {
      const std::uint32_t running = random_adler(rng);
      const auto run = [&] { return qe_adler32_update(running, data.data() + offset, static_cast<unsigned int>(size)); };
      ASSERT_EQ(with_paths(qe::internal::kCpuAdler32Wide, run), with_paths(kNoPath, run)) << size << " at " << offset;
    }
  }
}

// The sums grow fastest with 0xFF bytes: runs long enough for many
// reductions, from the largest running value.
TEST_F(CpuPaths, Adler32LongRunsOfFF) {
  REQUIRE_PATH(qe::internal::kCpuAdler32Wide);
  const Bytes ff((16 << 20) + 77, 0xFF);
  for (std::size_t size : {std::size_t{5552}, std::size_t{131072 + 31}, ff.size()}) {
    for (std::uint32_t running : {1u, 0xFFFFFFFFu, 0xFFF0FFF0u}) {
      const auto run = [&] { return qe_adler32_update(running, ff.data(), static_cast<unsigned int>(size)); };
      ASSERT_EQ(with_paths(qe::internal::kCpuAdler32Wide, run), with_paths(kNoPath, run)) << size;
    }
  }
}

// The Adler-32 kernel reads no byte past the data either: every length to
// 4096 with its last byte before a guard page.
TEST_F(CpuPaths, Adler32StopsAtTheLastByte) {
  REQUIRE_PATH(qe::internal::kCpuAdler32Wide);
  std::mt19937_64 rng(65521);
  const Bytes data = hash_testing::random_bytes(rng, kLongest);
  EndsAtAGuardPage guarded(data.data(), kLongest);
  if (!guarded.mapped()) GTEST_SKIP() << "cannot map a guard page";
  for (std::size_t size = 0; size <= kLongest; size++) {
    const std::uint8_t* p = guarded.data(size);
    const auto run = [&] { return qe_adler32_update(1, p, static_cast<unsigned int>(size)); };
    ASSERT_EQ(with_paths(qe::internal::kCpuAdler32Wide, run), with_paths(kNoPath, run)) << size;
  }
}

// --- Base64 ---------------------------------------------------------------------------

// The Base64 kernels each on its own and the widest with the AVX2 one after
// it, as the library runs them by default, against the portable code.
class Base64Paths : public CpuPaths, public testing::WithParamInterface<CpuPathSet> {
 protected:
  void SetUp() override {
    if ((cpu_paths_available() & GetParam()) != GetParam()) GTEST_SKIP() << "this processor lacks " << label(GetParam());
  }

 public:
  static std::string label(CpuPathSet paths) {
    std::string names;
    for (const auto& p : qe::internal::kCpuPathNames) {
      if ((paths & p.path) != 0) names += (names.empty() ? "" : "_and_") + std::string(p.name);
    }
    return names;
  }
};

INSTANTIATE_TEST_SUITE_P(EachPath, Base64Paths,
                         testing::Values(qe::internal::kCpuBase64Wide, qe::internal::kCpuBase64_512,
                                         qe::internal::kCpuBase64_512 | qe::internal::kCpuBase64Wide),
                         [](const testing::TestParamInfo<CpuPathSet>& info) { return Base64Paths::label(info.param); });

struct EncodeRun {
  char* result;
  Bytes text;  // the whole output buffer with its guards
  friend bool operator==(const EncodeRun&, const EncodeRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const EncodeRun& r) {
    return out << (r.result ? "other result " : "") << hash_testing::hex(r.text);
  }
};

TEST_P(Base64Paths, EncodeEveryLengthAndAlignment) {
  std::mt19937_64 rng(4648);
  const Bytes data = hash_testing::random_bytes(rng, kLongest + kAlignments);
  for (std::size_t size = 0; size <= kLongest; size++) {
    const std::size_t text_size = 4 * ((size + 2) / 3) + 1;
    for (std::size_t offset = 0; offset < kAlignments; offset += 1 + size % 7) {
      const Bytes input(data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + size));
      const std::size_t text_offset = (size * 5) % kAlignments;
      const auto run = [&] {
        Placed src(input, offset);
        Placed dest(text_size, text_offset);
        char* text = reinterpret_cast<char*>(dest.data());
        char* result = qe_base64_encode(text, static_cast<int>(text_size), src.data(), static_cast<int>(size));
        return EncodeRun{result == text ? nullptr : result, dest.whole()};
      };
      ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run)) << size;
    }
  }
}

// The encoder reads no byte past its input: every size to 4096 with the
// last byte before a guard page, which leaves every tail after the blocks.
TEST_P(Base64Paths, EncodeStopsAtTheLastByte) {
  std::mt19937_64 rng(48);
  const Bytes data = hash_testing::random_bytes(rng, kLongest);
  EndsAtAGuardPage guarded(data.data(), kLongest);
  if (!guarded.mapped()) GTEST_SKIP() << "cannot map a guard page";
  std::vector<char> text(4 * ((kLongest + 2) / 3) + 1);
  for (std::size_t size = 0; size <= kLongest; size++) {
    const std::uint8_t* src = guarded.data(size);
    const auto run = [&] {
      std::fill(text.begin(), text.end(), '\x5A');
      const char* result = qe_base64_encode(text.data(), static_cast<int>(text.size()), src, static_cast<int>(size));
      return std::make_pair(result == text.data(), std::string(text.begin(), text.end()));
    };
    ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run)) << size;
  }
}

struct DecodeRun {
  int result;
  Bytes bytes;  // the whole output buffer with its guards
  friend bool operator==(const DecodeRun&, const DecodeRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const DecodeRun& r) {
    return out << r.result << ": " << hash_testing::hex(r.bytes);
  }
};

// A valid text of `length` characters with, maybe, one character from outside
// the alphabet, a "=" or an early NUL at a random place.
std::string random_text(std::mt19937_64& rng, std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(length, 'A');
  for (char& c : text) c = kAlphabet[rng() % 64];
  if (length != 0 && rng() % 2) {
    static constexpr char kOthers[] = {'=', '\0', ' ', '-', '_', '*', '@', '[', '`', '{', ':', '.', '\n', '\x80', '\xFF', ','};
    text[rng() % length] = kOthers[rng() % sizeof kOthers];
  }
  return text;
}

// Every byte value at every place of a round of the widest kernel's blocks
// (every place of the first block), where a vector classifier would go wrong
// first.
TEST_P(Base64Paths, DecodeEveryByteAtEveryPlace) {
  constexpr std::size_t kRound = 256, kRoundBytes = kRound / 4 * 3;
  std::mt19937_64 rng(256);
  for (int byte = 1; byte < 256; byte++) {
    for (std::size_t place = 0; place < kRound; place += place < 64 ? 1 : 1 + rng() % 8) {
      std::string text = random_text(rng, kRound);
      for (char& c : text) c = c == '\0' || c == '=' ? 'Q' : c;
      text[place] = static_cast<char>(byte);
      const auto run = [&] {
        Placed dest(kRoundBytes, 3, 0x5A);
        return DecodeRun{qe_base64_decode(dest.data(), text.c_str(), static_cast<int>(kRoundBytes)), dest.whole()};
      };
      ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run))
          << "byte " << byte << " at " << place;
    }
  }
}

// Every text length, with every kind of stop, capacities that cut the output
// anywhere, and in place.
TEST_P(Base64Paths, DecodeEveryLengthCapacityAndPlace) {
  std::mt19937_64 rng(1024);
  for (std::size_t length = 0; length <= kLongest; length++) {
    const std::string text = random_text(rng, length);
    const int full = static_cast<int>(length / 4 * 3 + 2);
    const int capacity = rng() % 4 == 0 ? static_cast<int>(rng() % static_cast<std::uint64_t>(full + 1)) - 1 : full;
    const std::size_t offset = length % kAlignments;
    const bool in_place = rng() % 4 == 0;
    const auto run = [&] {
      if (in_place) {
        Placed buffer(length + 1, offset, 0x5A);
        std::memcpy(buffer.data(), text.c_str(), length + 1);
        const int result = qe_base64_decode(buffer.data(), reinterpret_cast<const char*>(buffer.data()), capacity);
        return DecodeRun{result, buffer.whole()};
      }
      // The text ends its heap block, so that a load past the NUL fails under the address sanitizer.
      EndsTheBlock src(reinterpret_cast<const std::uint8_t*>(text.c_str()), length + 1, offset);
      Placed dest(static_cast<std::size_t>(std::max(capacity, 0)), (length * 3) % kAlignments, 0x5A);
      const int result = qe_base64_decode(dest.data(), reinterpret_cast<const char*>(src.data()), capacity);
      return DecodeRun{result, dest.whole()};
    };
    ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run))
        << "length " << length << " capacity " << capacity << (in_place ? " in place" : "");
  }
}

// The decoder looks for the NUL in spans of this many characters.
constexpr std::size_t kBase64Span = 4096;

// The decoder reads no byte past the NUL: every text length to 4096 with its
// NUL the last byte before a guard page, which puts the text's start at every
// place in a vector and the NUL at every place in a block and a round of
// blocks, as a valid text and with a character that stops the decoder early;
// then the lengths around the edges of the later spans, which no address
// sanitizer watches in the emulated builds.
TEST_P(Base64Paths, DecodeStopsAtTheNul) {
  std::mt19937_64 rng(4096);
  std::vector<std::size_t> lengths(kLongest + 1);
  for (std::size_t length = 0; length <= kLongest; length++) lengths[length] = length;
  for (std::size_t edge : {2 * kBase64Span, 3 * kBase64Span}) {
    for (std::size_t length = edge - 80; length <= edge + 80; length++) lengths.push_back(length);
  }
  const std::size_t longest = lengths.back();
  const Bytes filler(longest + 1, 'A');
  EndsAtAGuardPage page(filler.data(), filler.size());
  if (!page.mapped()) GTEST_SKIP() << "cannot map a guard page";
  std::vector<std::uint8_t> dest(longest);
  for (const std::size_t length : lengths) {
    for (const bool stop_early : {false, true}) {
      // Valid to the NUL, or stopped early by "=" or a stray character.
      std::string text = random_text(rng, length);
      const auto keep = [stop_early](char c) {
        return c != '\0' && (stop_early || std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/');
      };
      for (char& c : text) c = keep(c) ? c : 'Q';
      if (stop_early && length != 0) text[rng() % length] = rng() % 2 ? '=' : '*';
      auto* copy = page.data(length + 1);
      std::memcpy(copy, text.c_str(), length + 1);
      const auto run = [&] {
        std::fill(dest.begin(), dest.end(), 0x5A);
        const int result = qe_base64_decode(dest.data(), reinterpret_cast<const char*>(copy), static_cast<int>(dest.size()));
        return DecodeRun{result, dest};
      };
      ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run)) << "length " << length;
    }
  }
}

// Texts longer than the spans in which the decoder looks for the NUL, with a
// stop (NUL, "=", a stray character) or the end of the room around the edges
// of the spans; in place too.
TEST_P(Base64Paths, DecodeAcrossSpans) {
  std::mt19937_64 rng(8192);
  constexpr std::size_t kLength = 3 * kBase64Span + 50;
  static constexpr char kStops[] = {'\0', '=', '*'};
  for (std::size_t edge : {kBase64Span, 2 * kBase64Span, 3 * kBase64Span}) {
    for (std::size_t place = edge - 40; place <= edge + 40; place++) {
      std::string text = random_text(rng, kLength);
      for (char& c : text) c = c == '\0' || c == '=' ? 'Q' : c;
      const bool room_ends = rng() % 4 == 0;
      if (!room_ends) text[place] = kStops[rng() % sizeof kStops];
      const int capacity = room_ends ? static_cast<int>(place / 4 * 3) : static_cast<int>(kLength);
      const bool in_place = rng() % 3 == 0;
      const auto run = [&] {
        if (in_place) {
          EndsTheBlock buffer(reinterpret_cast<const std::uint8_t*>(text.data()), kLength + 1, 0);
          const int result = qe_base64_decode(buffer.data(), reinterpret_cast<const char*>(buffer.data()), capacity);
          return DecodeRun{result, Bytes(buffer.data(), buffer.data() + kLength + 1)};
        }
        EndsTheBlock src(reinterpret_cast<const std::uint8_t*>(text.data()), kLength + 1, place % kAlignments);
        Placed dest(static_cast<std::size_t>(capacity), place % 7, 0x5A);
        const int result = qe_base64_decode(dest.data(), reinterpret_cast<const char*>(src.data()), capacity);
        return DecodeRun{result, dest.whole()};
      };
      ASSERT_EQ(with_paths(GetParam(), run), with_paths(kNoPath, run))
          << "stop at " << place << (room_ends ? " (room)" : "") << (in_place ? " in place" : "");
    }
  }
}

}  // namespace
