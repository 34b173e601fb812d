// MD5, SHA-1 and SHA-256 of qeutil beside OpenSSL and nettle, on messages of
// 64 bytes to 16 MiB.
//
// qeutil's portable code meets OpenSSL and nettle with their SIMD and
// SHA-extension code switched off; a build with qeutil's processor-specific
// paths (the SHA extensions) meets them with it on. The peers read that choice
// from the environment when they start, so after the usual benchmark listing
// (peers unmasked) the program compares the three side by side twice: in this
// process, and in a child copy of itself started with the masking variables
// and qeutil's paths off, whose figures it reads back. It prints both.
//
// The comparison times the three implementations in turn, round after round,
// and reports medians: the ratio is the median of the per-round ratios, which
// holds steady on a shared machine where load comes and goes within seconds.
// A short message is timed over many calls, each a whole one-shot hash.
//
//   hash_bench [--side-by-side-only]
//
// leaves out the Google Benchmark listing.
#include "qeutil/md5.h"
#include "qeutil/sha.h"

#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "masked_peers.h"

namespace {

using qe::bench::kMaskedEnvironment;

const char* const kAlgorithms[] = {"md5", "sha1", "sha256"};
const std::int64_t kSizes[] = {64, 1 << 10, 16 << 10, 64 << 10, 1 << 20, 16 << 20};

const std::uint8_t* message() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(16 << 20);
    std::mt19937_64 rng(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes.data();
}

// --- the hashes, behind one signature ---------------------------------------------

using HashFn = void (*)(const std::uint8_t* data, std::size_t size, std::uint8_t* digest);

void qeutil_md5(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  qe_md5_sum(digest, data, static_cast<int>(size));
}

template <int Bits>
void qeutil_sha(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  alignas(16) std::uint8_t storage[256];
  auto* ctx = reinterpret_cast<QeShaContext*>(storage);
  qe_sha_init(ctx, Bits);
  qe_sha_update(ctx, data, static_cast<unsigned int>(size));
  qe_sha_final(ctx, digest);
}

template <const EVP_MD* (*Md)()>
void openssl_hash(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  static EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, Md(), nullptr);
  EVP_DigestUpdate(ctx, data, size);
  EVP_DigestFinal_ex(ctx, digest, &length);
}

void nettle_md5(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, size, data);
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
}

void nettle_sha1(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, size, data);
  sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
}

void nettle_sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, size, data);
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
}

struct Implementation {
  const char* library;
  const char* algorithm;
  HashFn hash;
};

const Implementation kImplementations[] = {
    {"qeutil", "md5", qeutil_md5},
    {"qeutil", "sha1", qeutil_sha<160>},
    {"qeutil", "sha256", qeutil_sha<256>},
    {"openssl", "md5", openssl_hash<EVP_md5>},
    {"openssl", "sha1", openssl_hash<EVP_sha1>},
    {"openssl", "sha256", openssl_hash<EVP_sha256>},
    {"nettle", "md5", nettle_md5},
    {"nettle", "sha1", nettle_sha1},
    {"nettle", "sha256", nettle_sha256},
};

void run(benchmark::State& state, HashFn hash) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = message();
  std::uint8_t digest[64];
  for (auto _ : state) {
    hash(data, size, digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::string key(const std::string& library, const std::string& algorithm, std::int64_t size) {
  return library + "/" + algorithm + "/" + std::to_string(size);
}

void register_all() {
  for (const Implementation& impl : kImplementations) {
    for (std::int64_t size : kSizes) {
      benchmark::RegisterBenchmark(key(impl.library, impl.algorithm, size).c_str(), run, impl.hash)
          ->Arg(size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// --- the side-by-side comparison --------------------------------------------------

using qe::bench::Comparison;
using Comparisons = std::vector<Comparison>;  // in the order of kAlgorithms x kSizes

HashFn find(const char* library, const char* algorithm) {
  for (const Implementation& impl : kImplementations) {
    if (std::strcmp(impl.library, library) == 0 && std::strcmp(impl.algorithm, algorithm) == 0) return impl.hash;
  }
  return nullptr;
}

Comparison compare(const char* algorithm, std::int64_t size_in_bytes) {
  const auto size = static_cast<std::size_t>(size_in_bytes);
  const HashFn hashes[3] = {find("qeutil", algorithm), find("openssl", algorithm), find("nettle", algorithm)};
  std::uint8_t digest[64];
  return qe::bench::compare_in_samples(
      [&](int i) {
        hashes[i](message(), size, digest);
        benchmark::DoNotOptimize(digest);
      },
      size);
}

Comparisons compare_all(bool for_parent) {
  Comparisons result;
  for (const char* algorithm : kAlgorithms) {
    for (std::int64_t size : kSizes) {
      result.push_back(compare(algorithm, size));
      if (for_parent) qe::bench::print_for_parent(algorithm, size, result.back());
    }
  }
  return result;
}

void print_table(const Comparisons& masked, const Comparisons& unmasked) {
  std::vector<std::pair<std::string, std::int64_t>> cases;
  for (const char* algorithm : kAlgorithms) {
    for (std::int64_t size : kSizes) cases.emplace_back(algorithm, size);
  }
  qe::bench::print_comparison_table("hash", "peers masked (no SIMD, no SHA-NI)", 7, cases, masked, unmasked);
}

}  // namespace

int main(int argc, char** argv) {
  if (qe::bench::is_masked_child(argc, argv)) {
    qe::bench::start_masked_child();
    compare_all(true);
    return 0;
  }
  const bool listing = !(argc > 1 && std::strcmp(argv[1], "--side-by-side-only") == 0);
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
  std::printf("comparing side by side in a child process with %s %s ...\n", kMaskedEnvironment[0],
              kMaskedEnvironment[1]);
  std::fflush(stdout);
  const Comparisons masked = qe::bench::read_from_child(qe::bench::run_masked_child(argv[0]));
  print_table(masked, unmasked);
  if (listing) benchmark::Shutdown();
  return 0;
}
