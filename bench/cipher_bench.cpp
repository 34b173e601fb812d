// AES, DES, triple DES and RC4 of qeutil beside OpenSSL and nettle, on
// buffers of 64 bytes, 1 KiB, 16 KiB and 1 MiB.
//
// After the usual benchmark listing (peers as they come) the program compares
// the three side by side twice: in this process, and in a child copy of itself
// started with the peers' processor-specific code masked (see masked_peers.h),
// whose figures it reads back. The masked peers are the like-for-like
// comparison for qeutil's portable table code, which the child runs; a build
// with qeutil's processor-specific paths (AES-NI, VAES) meets the unmasked
// peers. OpenSSL's RC4 is its RC4() function, which its EVP interface wraps.
//
//   cipher_bench [--side-by-side-only [CASE...]]
//
// names the cases to compare side by side (all by default), e.g. aes128-ecb-enc rc4.
#include "qeutil/aes.h"
#include "qeutil/des.h"
#include "qeutil/rc4.h"

#include <benchmark/benchmark.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
// RC4() is deprecated in OpenSSL 3.0 but still the fastest way to its RC4.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "masked_peers.h"

namespace {

const std::int64_t kSizes[] = {64, 1 << 10, 16 << 10, 1 << 20};
constexpr std::size_t kLargest = 1 << 20;

// Built once at the largest size; smaller runs read a prefix of it. Callers get a read-only
// pointer because each library has to see the same input.
const std::uint8_t* source() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kLargest);
    std::mt19937_64 rng(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes.data();
}

std::uint8_t* destination() {
  static std::vector<std::uint8_t> bytes(kLargest);
  return bytes.data();
}

// Fixed keys and vectors: the speed of these ciphers does not depend on them.
const std::uint8_t kKey[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                               0x88, 0x09, 0xcf, 0x4f, 0x3c, 0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca,
                               0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81};
// Writable because nettle's CBC functions store the last ciphertext block back here, so that the
// next call continues the chain. Its contents therefore change between runs, and DES cases use
// just the first 8 bytes.
std::uint8_t g_iv[16];

// --- the ciphers, behind one signature -----------------------------------------

using CryptFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t size);

enum class Mode { kEcb, kCbc };

// Each combination of template arguments has its own static context, so an encryption key schedule
// is not mixed up with a decryption one.
template <int Bits, Mode M, bool Decrypt>
void qeutil_aes(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static QeAesContext* ctx = [] {
    // The context size is read from qe_aes_size at run time, hence the heap block instead of a
    // static object. It is kept until the process ends.
    auto* c = static_cast<QeAesContext*>(std::malloc(static_cast<std::size_t>(qe_aes_size)));
    qe_aes_init(c, kKey, Bits, Decrypt);
    return c;
  }();
  // The length is passed in 16-byte blocks, 65536 / 16 = 4096 for the small size, and a remainder
  // would be dropped. ECB passes a null vector.
  qe_aes_crypt(ctx, dst, src, static_cast<int>(size / 16), M == Mode::kCbc ? g_iv : nullptr, Decrypt);
}

template <int Bits, bool Decrypt>
void qeutil_des_cbc(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static QeDesContext ctx = [] {
    QeDesContext c;
    // Bits selects the cipher: 64 for the DES cases and 192, three 8-byte keys, for triple DES.
    qe_des_init(&c, kKey, Bits);
    return c;
  }();
  qe_des_crypt(&ctx, dst, src, static_cast<int>(size / 8), g_iv, Decrypt);
}

void qeutil_rc4(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  // The cipher state persists, so each call carries on with the keystream where the previous one
  // stopped instead of starting again from the key.
  static QeRc4Context ctx = [] {
    QeRc4Context c;
    // This key length is in bits; nettle's RC4 setup below takes the same length as 16 bytes.
    qe_rc4_init(&c, kKey, 128);
    return c;
  }();
  qe_rc4_crypt(&ctx, dst, src, static_cast<int>(size));
}

// OpenSSL's legacy provider holds DES and RC4; the default one the rest.
template <const char* Name, bool Decrypt>
void openssl_cipher(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static EVP_CIPHER_CTX* ctx = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // without this line the AES fetches would fail.
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, Name, nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    // The key length comes from the fetched cipher, so kKey must be long enough for the longest,
    // 32 bytes. A cipher that is unavailable ends the program, since a missing peer would leave
    // its cases without a figure.
    if (cipher == nullptr || EVP_CipherInit_ex2(c, cipher, kKey, g_iv, Decrypt ? 0 : 1, nullptr) != 1) {
      std::fprintf(stderr, "OpenSSL has no %s\n", Name);
      std::exit(1);
    }
    // With padding on, decryption would hold back the last block of each update until a final
    // call, which is not made here. With it off, whole-block input yields output of equal length
    // every time.
    EVP_CIPHER_CTX_set_padding(c, 0);
    return c;
  }();
  int length = 0;
  EVP_CipherUpdate(ctx, dst, &length, src, static_cast<int>(size));
}

void openssl_rc4(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static RC4_KEY key = [] {
    RC4_KEY k;
    RC4_set_key(&k, 16, kKey);
    return k;
  }();
  RC4(&key, size, src, dst);
}

constexpr char kAes128Ecb[] = "AES-128-ECB", kAes192Ecb[] = "AES-192-ECB", kAes256Ecb[] = "AES-256-ECB";
constexpr char kAes128Cbc[] = "AES-128-CBC", kAes192Cbc[] = "AES-192-CBC", kAes256Cbc[] = "AES-256-CBC";
constexpr char kDesCbc[] = "DES-CBC", kDes3Cbc[] = "DES-EDE3-CBC";

// nettle's contexts for one key length, its block functions and its CBC
// encryption for AES (the fastest it offers).
template <int Bits>
struct NettleAes;
template <>
struct NettleAes<128> {
  using Context = aes128_ctx;
  // Two names can share one auto only if both deduce the same type, which holds for each encrypt
  // and decrypt pair here; the CBC function has a different signature and needs its own line.
  static constexpr auto set_encrypt = aes128_set_encrypt_key, set_decrypt = aes128_set_decrypt_key;
  static constexpr auto encrypt = aes128_encrypt, decrypt = aes128_decrypt;
  static constexpr auto cbc_encrypt = cbc_aes128_encrypt;
};
template <>
struct NettleAes<192> {
  using Context = aes192_ctx;
  static constexpr auto set_encrypt = aes192_set_encrypt_key, set_decrypt = aes192_set_decrypt_key;
  static constexpr auto encrypt = aes192_encrypt, decrypt = aes192_decrypt;
  static constexpr auto cbc_encrypt = cbc_aes192_encrypt;
};
template <>
struct NettleAes<256> {
  using Context = aes256_ctx;
  static constexpr auto set_encrypt = aes256_set_encrypt_key, set_decrypt = aes256_set_decrypt_key;
  static constexpr auto encrypt = aes256_encrypt, decrypt = aes256_decrypt;
  static constexpr auto cbc_encrypt = cbc_aes256_encrypt;
};

template <int Bits, Mode M, bool Decrypt>
void nettle_aes(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  using N = NettleAes<Bits>;
  // nettle prepares AES contexts for one direction, so the setup function chosen here must agree
  // with the cipher function used below.
  static typename N::Context ctx = [] {
    typename N::Context c;
    (Decrypt ? N::set_decrypt : N::set_encrypt)(&c, kKey);
    return c;
  }();
  if (M == Mode::kEcb) {
    (Decrypt ? N::decrypt : N::encrypt)(&ctx, size, dst, src);
  } else if (Decrypt) {
    // The generic CBC routine takes the block function with an untyped context pointer, hence the
    // cast. The 16 is the AES block size and must match the function passed.
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(N::decrypt), 16, g_iv, size, dst, src);
  } else {
    N::cbc_encrypt(&ctx, g_iv, size, dst, src);
  }
}

template <bool Decrypt>
void nettle_des_cbc(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  // Unlike AES, one DES key schedule serves both directions, so the setup does not depend on
  // Decrypt.
  static des_ctx ctx = [] {
    des_ctx c;
    des_set_key(&c, kKey);
    return c;
  }();
  if (Decrypt) {
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_decrypt), 8, g_iv, size, dst, src);
  } else {
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), 8, g_iv, size, dst, src);
  }
}

template <bool Decrypt>
void nettle_des3_cbc(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static des3_ctx ctx = [] {
    des3_ctx c;
    // Reads the first 24 bytes of kKey, the same bytes the other two libraries use for triple DES.
    des3_set_key(&c, kKey);
    return c;
  }();
  if (Decrypt) {
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des3_decrypt), 8, g_iv, size, dst, src);
  } else {
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), 8, g_iv, size, dst, src);
  }
}

void nettle_rc4(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  static arcfour_ctx ctx = [] {
    arcfour_ctx c;
    arcfour_set_key(&c, 16, kKey);
    return c;
  }();
  arcfour_crypt(&ctx, size, dst, src);
}

struct Case {
  const char* name;
  CryptFn qeutil, openssl, nettle;
};

// Expands to four rows, ECB and CBC in both directions. The # operator turns bits into text, so
// 128 gives "aes" "128" "-ecb-enc", which the compiler joins into "aes128-ecb-enc".
#define QE_AES_CASES(bits, ecb, cbc)                                                                         \
  {"aes" #bits "-ecb-enc", qeutil_aes<bits, Mode::kEcb, false>, openssl_cipher<ecb, false>,                  \
   nettle_aes<bits, Mode::kEcb, false>},                                                                      \
      {"aes" #bits "-ecb-dec", qeutil_aes<bits, Mode::kEcb, true>, openssl_cipher<ecb, true>,                 \
       nettle_aes<bits, Mode::kEcb, true>},                                                                   \
      {"aes" #bits "-cbc-enc", qeutil_aes<bits, Mode::kCbc, false>, openssl_cipher<cbc, false>,               \
       nettle_aes<bits, Mode::kCbc, false>},                                                                  \
      {"aes" #bits "-cbc-dec", qeutil_aes<bits, Mode::kCbc, true>, openssl_cipher<cbc, true>,                 \
       nettle_aes<bits, Mode::kCbc, true>}

const Case kCases[] = {
    QE_AES_CASES(128, kAes128Ecb, kAes128Cbc),
    QE_AES_CASES(192, kAes192Ecb, kAes192Cbc),
    QE_AES_CASES(256, kAes256Ecb, kAes256Cbc),
    {"des-cbc-enc", qeutil_des_cbc<64, false>, openssl_cipher<kDesCbc, false>, nettle_des_cbc<false>},
    {"des-cbc-dec", qeutil_des_cbc<64, true>, openssl_cipher<kDesCbc, true>, nettle_des_cbc<true>},
    {"3des-cbc-enc", qeutil_des_cbc<192, false>, openssl_cipher<kDes3Cbc, false>, nettle_des3_cbc<false>},
    {"3des-cbc-dec", qeutil_des_cbc<192, true>, openssl_cipher<kDes3Cbc, true>, nettle_des3_cbc<true>},
    {"rc4", qeutil_rc4, openssl_rc4, nettle_rc4},
};

#undef QE_AES_CASES

// --- the Google Benchmark listing ------------------------------------------------

void run(benchmark::State& state, CryptFn crypt) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    crypt(destination(), source(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void register_all() {
  for (const Case& c : kCases) {
    const std::pair<const char*, CryptFn> implementations[] = {
        {"qeutil", c.qeutil}, {"openssl", c.openssl}, {"nettle", c.nettle}};
    for (const auto& [library, crypt] : implementations) {
      for (std::int64_t size : kSizes) {
        const std::string name = std::string(library) + "/" + c.name + "/" + std::to_string(size);
        // The extra argument crypt is handed to run after the state, so one function serves all
        // the rows.
        benchmark::RegisterBenchmark(name.c_str(), run, crypt)->Arg(size)->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

// --- the side-by-side comparison --------------------------------------------------

using qe::bench::Comparison;
using Comparisons = std::vector<Comparison>;  // in the order of kCases x kSizes

Comparison compare(const Case& c, std::int64_t size_in_bytes) {
  const auto size = static_cast<std::size_t>(size_in_bytes);
  const CryptFn crypts[3] = {c.qeutil, c.openssl, c.nettle};
  return qe::bench::compare_in_samples(
      [&](int i) {
        crypts[i](destination(), source(), size);
        benchmark::ClobberMemory();
      },
      size);
}

// The cases to compare: those named on the command line, or all of them.
std::vector<const Case*> g_selected;

bool select_cases(int first, int argc, char** argv) {
  for (int i = first; i < argc; i++) {
    const auto named = std::find_if(std::begin(kCases), std::end(kCases),
                                    [&](const Case& c) { return std::strcmp(c.name, argv[i]) == 0; });
    if (named == std::end(kCases)) {
      std::fprintf(stderr, "no case %s\n", argv[i]);
      return false;
    }
    g_selected.push_back(named);
  }
  if (g_selected.empty()) {
    for (const Case& c : kCases) g_selected.push_back(&c);
  }
  return true;
}

Comparisons compare_all(bool for_parent) {
  // Every context is set up, and the processor busy, before the first case is timed.
  for (const Case* c : g_selected) {
    for (CryptFn crypt : {c->qeutil, c->openssl, c->nettle}) crypt(destination(), source(), std::size_t{64} << 10);
  }
  Comparisons result;
  for (const Case* c : g_selected) {
    for (std::int64_t size : kSizes) {
      result.push_back(compare(*c, size));
      if (for_parent) qe::bench::print_for_parent(c->name, size, result.back());
    }
  }
  return result;
}

void print_table(const Comparisons& masked, const Comparisons& unmasked) {
  std::vector<std::pair<std::string, std::int64_t>> cases;
  for (const Case* c : g_selected) {
    for (std::int64_t size : kSizes) cases.emplace_back(c->name, size);
  }
  qe::bench::print_comparison_table("cipher", "peers masked (no AES-NI, no SIMD)", 14, cases, masked, unmasked);
}

}  // namespace

// With --side-by-side-only the Google Benchmark listing is left out. With
// cases named after it, only those are compared, and only with the peers
// unmasked: the masked child compares them all.
int main(int argc, char** argv) {
  if (qe::bench::is_masked_child(argc, argv)) {
    select_cases(argc, argc, argv);
    qe::bench::start_masked_child();
    compare_all(true);
    return 0;
  }
  const bool listing = !(argc > 1 && std::strcmp(argv[1], "--side-by-side-only") == 0);
  if (!select_cases(listing ? argc : 2, argc, argv)) return 2;
  const bool every_case = g_selected.size() == std::size(kCases);
  if (listing) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
  }

  std::printf("\nqeutil's processor-specific paths here: %s\n", qe::bench::own_paths_available().c_str());
  std::printf("comparing side by side, peers unmasked ...\n");
  std::fflush(stdout);
  const Comparisons unmasked = compare_all(false);
  Comparisons masked;
  if (every_case) {
    std::printf("comparing side by side in a child process with %s %s ...\n", qe::bench::kMaskedEnvironment[0],
                qe::bench::kMaskedEnvironment[1]);
    std::fflush(stdout);
    masked = qe::bench::read_from_child(qe::bench::run_masked_child(argv[0]));
  }
  print_table(masked, unmasked);
  if (listing) benchmark::Shutdown();
  return 0;
}
