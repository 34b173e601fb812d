// Base64 encoding and decoding of 64 B, 1 KiB, 16 KiB and 1 MiB of random
// bytes beside libbase64 (its AVX2 codec, forced, and the codec it picks
// itself) and OpenSSL's block functions; a build with the library's
// processor-specific paths also runs its portable code, as "portable".
//
// What each decoder is given: qeutil only the NUL-terminated text, whose end
// it finds itself while it decodes; libbase64 and OpenSSL the text and its
// length, counted once outside the timing. The column "lb64+strlen" is what a
// caller holding only the NUL-terminated text pays with libbase64: strlen,
// then its decoder, both timed. The ratios are against libbase64 given the
// length, the stricter comparison, against that caller's cost, and against
// OpenSSL.
//
// The implementations run in turn, round after round, their order rotating;
// each run repeats the call for about a millisecond. Speeds are medians of the
// rounds and each ratio is the median of the per-round ratios, which holds
// steady on a shared machine where load comes and goes within seconds.
//
//   base64_bench [ROUNDS]   (default 31)
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "own_paths.h"
#include "qeutil/base64.h"

#if defined(QEUTIL_BENCH_LIBBASE64)
#include <libbase64.h>
#endif

namespace {

constexpr bool kHasLibbase64 =
#if defined(QEUTIL_BENCH_LIBBASE64)
    true;
#else
    false;
#endif

std::size_t text_length(std::size_t size) { return (size + 2) / 3 * 4; }

// One case: the bytes, their text with its NUL, and room for either.
struct Case {
  explicit Case(std::size_t size) : bytes(size), text(text_length(size) + 1), out(text_length(size) + 64) {
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    qe_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), static_cast<int>(size));
  }
  std::vector<std::uint8_t> bytes;
  std::vector<char> text;
  std::vector<std::uint8_t> out;
  std::size_t length() const { return text.size() - 1; }
  char* out_text() { return reinterpret_cast<char*>(out.data()); }
};

// Keeps the compiler from dropping a result.
volatile std::size_t g_sink;

using Run = std::function<std::size_t(Case&)>;

// The paths switched off while an implementation runs: all of qeutil's for
// its portable code, or only the AVX-512 one.
enum class Paths { all, portable, avx2 };

struct Implementation {
  const char* name;
  Run run;
  Paths paths = Paths::all;
};

void allow_paths([[maybe_unused]] Paths paths) {
#if QE_CPU_PATHS_BUILT
  using qe::internal::CpuPathSet;
  const CpuPathSet all = ~CpuPathSet{0};
  qe::internal::cpu_paths_mask(paths == Paths::all ? all : paths == Paths::avx2 ? all & ~qe::internal::kCpuBase64_512 : 0);
#endif
}

// Whether this processor has the AVX-512 path, so that "qe avx2" differs from "qeutil".
bool has_avx512_path() {
#if QE_CPU_PATHS_BUILT
  return (qe::internal::cpu_paths_available() & qe::internal::kCpuBase64_512) != 0;
#else
  return false;
#endif
}

// qeutil's own rows: the default choice, the portable code and the AVX2 path alone.
void add_own(std::vector<Implementation>& list, const Run& run) {
  list.push_back({"qeutil", run});
  if (qe::bench::kHasOwnPaths) list.push_back({"portable", run, Paths::portable});
  if (has_avx512_path()) list.push_back({"qe avx2", run, Paths::avx2});
}

std::vector<Implementation> encoders() {
  std::vector<Implementation> list;
  const auto qeutil = [](Case& c) -> std::size_t {
    return qe_base64_encode(c.out_text(), static_cast<int>(c.out.size()), c.bytes.data(),
                            static_cast<int>(c.bytes.size())) != nullptr;
  };
  add_own(list, qeutil);
#if defined(QEUTIL_BENCH_LIBBASE64)
  list.push_back({"lb64 avx2", [](Case& c) {
                    std::size_t n = 0;
                    base64_encode(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size(), c.out_text(), &n,
                                  BASE64_FORCE_AVX2);
                    return n;
                  }});
  list.push_back({"lb64 auto", [](Case& c) {
                    std::size_t n = 0;
                    base64_encode(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size(), c.out_text(), &n, 0);
                    return n;
                  }});
#endif
  list.push_back({"openssl", [](Case& c) {
                    return static_cast<std::size_t>(
                        EVP_EncodeBlock(c.out.data(), c.bytes.data(), static_cast<int>(c.bytes.size())));
                  }});
  return list;
}

std::vector<Implementation> decoders() {
  std::vector<Implementation> list;
  const auto qeutil = [](Case& c) -> std::size_t {
    return static_cast<std::size_t>(qe_base64_decode(c.out.data(), c.text.data(), static_cast<int>(c.out.size())));
  };
  add_own(list, qeutil);
#if defined(QEUTIL_BENCH_LIBBASE64)
  list.push_back({"lb64 avx2", [](Case& c) {
                    std::size_t n = 0;
                    base64_decode(c.text.data(), c.length(), reinterpret_cast<char*>(c.out.data()), &n,
                                  BASE64_FORCE_AVX2);
                    return n;
                  }});
  list.push_back({"lb64+strlen", [](Case& c) {
                    std::size_t n = 0;
                    base64_decode(c.text.data(), std::strlen(c.text.data()), reinterpret_cast<char*>(c.out.data()),
                                  &n, BASE64_FORCE_AVX2);
                    return n;
                  }});
#endif
  list.push_back({"openssl", [](Case& c) {
                    return static_cast<std::size_t>(EVP_DecodeBlock(
                        c.out.data(), reinterpret_cast<const unsigned char*>(c.text.data()), static_cast<int>(c.length())));
                  }});
  return list;
}

// Seconds per call of `impl` on `c`, over `calls` calls.
double seconds_per_call(const Implementation& impl, Case& c, long calls) {
  if (impl.paths != Paths::all) allow_paths(impl.paths);
  std::size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; i++) sum += impl.run(c);
  const auto stop = std::chrono::steady_clock::now();
  if (impl.paths != Paths::all) allow_paths(Paths::all);
  g_sink = sum;
  return std::chrono::duration<double>(stop - start).count() / static_cast<double>(calls);
}

// Enough calls for about a millisecond of the first implementation.
long calls_for(const Implementation& impl, Case& c) {
  long calls = 1;
  while (seconds_per_call(impl, c, calls) * static_cast<double>(calls) < 1e-3) calls *= 2;
  return calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string size_label(std::size_t size) {
  if (size >= (1u << 20)) return std::to_string(size >> 20) + " MiB";
  if (size >= 1024) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " B";
}

// A ratio to print: the speed of one of qeutil's rows over a peer's.
struct Ratio {
  const char* ours;
  const char* peer;
};

std::size_t index_of(const std::vector<Implementation>& impls, const char* name) {
  for (std::size_t i = 0; i < impls.size(); i++) {
    if (std::strcmp(impls[i].name, name) == 0) return i;
  }
  return impls.size();
}

// Runs every implementation of one direction on every size and prints a row
// per size: MB/s (10^6 input bytes of the encoder, output bytes of the
// decoder) and the ratios of qeutil's speeds to the named peers'.
void compare(const char* direction, const std::vector<Implementation>& impls, const std::vector<std::size_t>& sizes,
             int rounds, std::vector<Ratio> wanted) {
  std::erase_if(wanted, [&](const Ratio& r) {
    return index_of(impls, r.ours) == impls.size() || index_of(impls, r.peer) == impls.size();
  });
  std::printf("\n%-7s %7s", direction, "size");
  for (const auto& impl : impls) std::printf(" %11s", impl.name);
  for (const Ratio& r : wanted) std::printf("  %s/%s", r.ours, r.peer);
  std::printf("\n");
  for (std::size_t size : sizes) {
    Case c(size);
    const long calls = calls_for(impls[0], c);
    std::vector<std::vector<double>> times(impls.size());
    std::vector<std::vector<double>> ratios(wanted.size());
    for (int round = 0; round < rounds; round++) {
      std::vector<double> t(impls.size());
      for (std::size_t k = 0; k < impls.size(); k++) {
        const std::size_t i = (k + static_cast<std::size_t>(round)) % impls.size();
        t[i] = seconds_per_call(impls[i], c, calls);
        times[i].push_back(t[i]);
      }
      for (std::size_t r = 0; r < wanted.size(); r++) {
        ratios[r].push_back(t[index_of(impls, wanted[r].peer)] / t[index_of(impls, wanted[r].ours)]);
      }
    }
    std::printf("%-7s %7s", "", size_label(size).c_str());
    for (const auto& t : times) std::printf(" %11.0f", static_cast<double>(size) / median(t) / 1e6);
    for (std::size_t r = 0; r < wanted.size(); r++) {
      const int width = static_cast<int>(std::strlen(wanted[r].ours) + std::strlen(wanted[r].peer) + 1);
      std::printf("  %*.2f", width, median(ratios[r]));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

// The peers must agree with the library, or the figures mean nothing.
bool agree(const std::vector<Implementation>& encode, const std::vector<Implementation>& decode) {
  Case c(1000);
  const std::string text(c.text.data());
  for (const auto& impl : encode) {
    std::fill(c.out.begin(), c.out.end(), 0);
    impl.run(c);
    if (std::string(c.out_text(), text.size()) != text) {
      std::fprintf(stderr, "%s encodes otherwise\n", impl.name);
      return false;
    }
  }
  for (const auto& impl : decode) {
    std::fill(c.out.begin(), c.out.end(), 0);
    impl.run(c);
    if (!std::equal(c.bytes.begin(), c.bytes.end(), c.out.begin())) {
      std::fprintf(stderr, "%s decodes otherwise\n", impl.name);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::vector<std::size_t> sizes = {64, 1024, 16 * 1024, 1024 * 1024};
  const auto encode = encoders(), decode = decoders();
  if (!agree(encode, decode)) return 1;
  std::printf("qeutil's processor-specific paths here: %s\n", qe::bench::own_paths_available().c_str());
  if (!kHasLibbase64) std::printf("built without libbase64 (no source found)\n");
  std::printf("MB/s (10^6 bytes), medians of %d rounds; ratio = qeutil's speed / the peer's, median of the rounds\n",
              rounds);
  std::vector<Ratio> encode_ratios, decode_ratios;
  for (const char* ours : {"qeutil", "qe avx2"}) {
    for (const char* peer : {"lb64 avx2", "lb64 auto"}) encode_ratios.push_back({ours, peer});
    for (const char* peer : {"lb64 avx2", "lb64+strlen"}) decode_ratios.push_back({ours, peer});
  }
  for (const char* ours : {"qeutil", "portable"}) {
    encode_ratios.push_back({ours, "openssl"});
    decode_ratios.push_back({ours, "openssl"});
  }
  compare("encode", encode, sizes, rounds, encode_ratios);
  compare("decode", decode, sizes, rounds, decode_ratios);
  return 0;
}
