// Base64 encoding and decoding of 64 KiB beside OpenSSL's block functions; a
// build with the library's processor-specific paths also runs its portable
// code, as the row "qeutil_portable".
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qeutil/base64.h"
#include "own_paths.h"
#include "side_by_side.h"

namespace {

// Times encoding and decoding over one data set, built on first use: seeded pseudo-random bytes
// and the text OpenSSL makes from them. The encoders read the bytes and the decoders read the
// text, while all of them write into the same scratch buffer, so they must not run concurrently.
// Rows are registered during static initialization, before main hands control to the side-by-side
// runner.
constexpr int kInput = 64 * 1024;
// Four characters for each started group of three bytes: 65538 / 3 = 21846 groups, so 87384
// characters, the last group carrying one byte and two padding signs.
constexpr int kText = (kInput + 2) / 3 * 4;

struct Data {
  // The extra byte holds the NUL that EVP_EncodeBlock puts after the text. Scratch also has to
  // exceed kInput for EVP_DecodeBlock, which writes three bytes even for the padded group: 65538
  // in all.
  Data() : bytes(kInput), text(kText + 1), scratch(kText + 1) {
    std::mt19937 random(5);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), kInput);
  }
  std::vector<std::uint8_t> bytes;
  std::vector<char> text;
  std::vector<std::uint8_t> scratch;
};

Data& data() {
  static Data d;
  return d;
}

void encode_qeutil(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qe_base64_encode(reinterpret_cast<char*>(d.scratch.data()), kText + 1, d.bytes.data(), kInput));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kInput);
}

void encode_openssl(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(d.scratch.data(), d.bytes.data(), kInput));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kInput);
}

void decode_qeutil(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qe_base64_decode(d.scratch.data(), d.text.data(), kInput));
    benchmark::ClobberMemory();
  }
  // Counts the binary bytes produced rather than the characters read, so that decoding rates
  // compare directly with encoding rates.
  state.SetBytesProcessed(state.iterations() * kInput);
}

void decode_openssl(benchmark::State& state) {
  Data& d = data();
  const auto* text = reinterpret_cast<const unsigned char*>(d.text.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(d.scratch.data(), text, kText));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kInput);
}

void encode_portable(benchmark::State& state) {
  // The object needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the timed loop starts.
  const qe::bench::PortableCode portable;
  encode_qeutil(state);
}

void decode_portable(benchmark::State& state) {
  const qe::bench::PortableCode portable;
  decode_qeutil(state);
}

// Registered only where there are paths to switch off.
[[maybe_unused]] const bool kPortableRows = [] {
  if (qe::bench::kHasOwnPaths) {
    benchmark::RegisterBenchmark("base64_encode_64KiB/qeutil_portable", encode_portable);
    benchmark::RegisterBenchmark("base64_decode_64KiB/qeutil_portable", decode_portable);
  }
  return true;
}();

}  // namespace

BENCHMARK(encode_qeutil)->Name("base64_encode_64KiB/qeutil");
BENCHMARK(encode_openssl)->Name("base64_encode_64KiB/OpenSSL");
BENCHMARK(decode_qeutil)->Name("base64_decode_64KiB/qeutil");
BENCHMARK(decode_openssl)->Name("base64_decode_64KiB/OpenSSL");

int main(int argc, char** argv) { return qe::bench::run_side_by_side(argc, argv); }
