// The C++ interface's cost over the C functions it calls: MD5, SHA-1 and
// SHA-256 of 64-byte messages, where a wrapper's overhead would show most,
// and of 1 MiB, through the one-call functions (qe::sha256, ...) and through
// a reused object (update, then final, which also starts the next message),
// each beside the C calls that do the same work (qe_md5_sum; init, update and
// final on a context of the caller's).
//
// After the usual benchmark listing the program compares each pair side by
// side: the two forms run in turn, round after round, each round timing a
// batch of messages with either form first in turn, and the figures are
// medians; the ratio is the median of the rounds' ratios (C time over C++
// time: below 1 means the C++ form is slower), which holds steady on a shared
// machine where load comes and goes within seconds. Pin it to one core, e.g.
// `taskset -c 11 build/rel/bench/cxx_layer_bench`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "masked_peers.h"
#include "qeutil/md5.hpp"
#include "qeutil/sha.hpp"

namespace {

const std::vector<std::uint8_t>& message() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(1 << 20);
    std::mt19937_64 rng(20);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}

// A context of the caller's, as a C program keeps one: the size the library
// exports, allocated once.
template <typename Context>
Context* c_context(std::int32_t size) {
  static std::vector<std::uint64_t> storage(static_cast<std::size_t>(size + 7) / 8);
  return reinterpret_cast<Context*>(storage.data());
}

using HashFn = void (*)(const std::uint8_t* data, std::size_t size, std::uint8_t* digest);

// --- the C calls ---------------------------------------------------------------------

void c_md5(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  qe_md5_sum(digest, data, static_cast<int>(size));
}

void c_md5_context(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  QeMd5Context* ctx = c_context<QeMd5Context>(qe_md5_size);
  qe_md5_init(ctx);
  qe_md5_update(ctx, data, static_cast<int>(size));
  qe_md5_final(ctx, digest);
}

template <int Bits>
void c_sha(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  QeShaContext* ctx = c_context<QeShaContext>(qe_sha_size);
  qe_sha_init(ctx, Bits);
  qe_sha_update(ctx, data, static_cast<unsigned int>(size));
  qe_sha_final(ctx, digest);
}

// --- the C++ interface ---------------------------------------------------------------

// The C++ forms hand back the digest as a value, which stays where it is
// made; the C forms write it to the caller's buffer. Copying the value into
// that buffer would time the copy too, so the value is only kept alive.
void cxx_md5(const std::uint8_t* data, std::size_t size, std::uint8_t*) {
  const auto digest = qe::md5(std::span(data, size));
  benchmark::DoNotOptimize(digest);
}

template <typename Hash>
void cxx_one_call(const std::uint8_t* data, std::size_t size, std::uint8_t*) {
  const auto digest = Hash::hash(std::span(data, size));
  benchmark::DoNotOptimize(digest);
}

// One object for every message: final() starts the next.
template <typename Hash>
void cxx_object(const std::uint8_t* data, std::size_t size, std::uint8_t*) {
  static Hash hash;
  const auto digest = hash.update(std::span(data, size)).final();
  benchmark::DoNotOptimize(digest);
}

struct Pair {
  const char* name;
  HashFn c, cxx;
};

const Pair kPairs[] = {
    {"md5", c_md5, cxx_md5},
    {"md5 object", c_md5_context, cxx_object<qe::Md5>},
    {"sha1", c_sha<160>, cxx_one_call<qe::Sha1>},
    {"sha1 object", c_sha<160>, cxx_object<qe::Sha1>},
    {"sha256", c_sha<256>, cxx_one_call<qe::Sha256>},
    {"sha256 object", c_sha<256>, cxx_object<qe::Sha256>},
};
const std::size_t kSizes[] = {64, 1 << 20};

void run(benchmark::State& state, HashFn hash) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::uint8_t digest[32];
  for (auto _ : state) {
    hash(message().data(), size, digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void register_all() {
  for (const Pair& pair : kPairs) {
    for (std::size_t size : kSizes) {
      for (const auto& [form, hash] : {std::pair{"c", pair.c}, std::pair{"cxx", pair.cxx}}) {
        const std::string name = std::string(pair.name) + "/" + std::to_string(size) + "/" + form;
        benchmark::RegisterBenchmark(name.c_str(), run, hash)->Arg(static_cast<std::int64_t>(size));
      }
    }
  }
}

// --- the side-by-side comparison --------------------------------------------------

double seconds_for(HashFn hash, std::size_t size, int messages) {
  std::uint8_t digest[32];
  const std::uint8_t* data = message().data();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < messages; i++) {
    hash(data, size, digest);
    benchmark::DoNotOptimize(digest);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Comparison {
  double c, cxx;  // MB/s (10^6 bytes), medians over the rounds
  double ratio;   // median of the rounds' C time over C++ time
};

Comparison compare(const Pair& pair, std::size_t size) {
  const int messages = size < 4096 ? 4000 : 2;
  const int rounds = size < 4096 ? 301 : 41;
  std::vector<double> c_times, cxx_times, ratios;
  for (int round = 0; round < rounds; round++) {
    double c, cxx;
    if (round % 2 == 0) {
      c = seconds_for(pair.c, size, messages);
      cxx = seconds_for(pair.cxx, size, messages);
    } else {
      cxx = seconds_for(pair.cxx, size, messages);
      c = seconds_for(pair.c, size, messages);
    }
    c_times.push_back(c);
    cxx_times.push_back(cxx);
    ratios.push_back(c / cxx);
  }
  const auto rate = [&](const std::vector<double>& times) {
    return static_cast<double>(size) * messages / qe::bench::median(times) / 1e6;
  };
  return {rate(c_times), rate(cxx_times), qe::bench::median(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nqeutil's processor-specific paths here: %s\n", qe::bench::own_paths_available().c_str());
  std::printf("MB/s (10^6 bytes), medians; ratio = C time / C++ time, median of the rounds "
              "(below 1: the C++ interface is slower)\n");
  std::printf("%-14s %8s %9s %9s %7s\n", "hash", "size", "C", "C++", "ratio");
  for (const Pair& pair : kPairs) {
    for (std::size_t size : kSizes) {
      const Comparison c = compare(pair, size);
      const std::string label = size >= (1 << 20) ? std::to_string(size >> 20) + " MiB" : std::to_string(size) + " B";
      std::printf("%-14s %8s %9.1f %9.1f %7.3f\n", pair.name, label.c_str(), c.c, c.cxx, c.ratio);
      std::fflush(stdout);
    }
  }
  benchmark::Shutdown();
  return 0;
}
