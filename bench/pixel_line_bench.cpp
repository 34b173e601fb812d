// Reading and writing one 1920-sample line of a component with the library's
// general line access, beside a plain loop written for that one format: the
// speed a caller's own special-purpose code would reach. The plain writes OR
// their values in, as the library does, so both leave the same bytes; this is
// checked once before the clock starts. The ratio printed at the end is plain
// time / qeutil time (above 1: the general path is faster), and the console
// lists samples per nanosecond as "samples" in G/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "internal/pixel_line.h"
#include "qeutil/pixel_format.h"
#include "side_by_side.h"

namespace {

using qe::internal::read_component_line;
using qe::internal::write_component_line;

constexpr int kSamples = 1920;

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint16_t>;

// Reads or writes kSamples samples of one line; `line` holds the plane's line 0.
using ReadLine = void (*)(std::uint16_t* dst, const std::uint8_t* line);
using WriteLine = void (*)(const std::uint16_t* src, std::uint8_t* line);

// --- the plain loops -------------------------------------------------------------

void plain_read_luma(std::uint16_t* dst, const std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) dst[k] = line[k];
}
void plain_write_luma(const std::uint16_t* src, std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) line[k] = static_cast<std::uint8_t>(line[k] | src[k]);
}

// Green of "rgb565le": bits 5 to 10 of each little-endian word.
void plain_read_green565(std::uint16_t* dst, const std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) {
    const unsigned word = line[2 * k] | unsigned{line[2 * k + 1]} << 8;
    dst[k] = static_cast<std::uint16_t>((word >> 5) & 63);
  }
}
void plain_write_green565(const std::uint16_t* src, std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) {
    const unsigned bits = unsigned{src[k]} << 5;
    line[2 * k] = static_cast<std::uint8_t>(line[2 * k] | (bits & 0xFF));
    line[2 * k + 1] = static_cast<std::uint8_t>(line[2 * k + 1] | bits >> 8);
  }
}

// Red of "rgb48be": the first big-endian word of every 6 bytes.
void plain_read_red48(std::uint16_t* dst, const std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) dst[k] = static_cast<std::uint16_t>(line[6 * k] << 8 | line[6 * k + 1]);
}
void plain_write_red48(const std::uint16_t* src, std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) {
    line[6 * k] = static_cast<std::uint8_t>(line[6 * k] | src[k] >> 8);
    line[6 * k + 1] = static_cast<std::uint8_t>(line[6 * k + 1] | (src[k] & 0xFF));
  }
}

// "monow": one bit a pixel, the first pixel in the top bit.
void plain_read_mono(std::uint16_t* dst, const std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) dst[k] = static_cast<std::uint16_t>((line[k >> 3] >> (7 - (k & 7))) & 1);
}
void plain_write_mono(const std::uint16_t* src, std::uint8_t* line) {
  for (int k = 0; k < kSamples; k++) line[k >> 3] = static_cast<std::uint8_t>(line[k >> 3] | src[k] << (7 - (k & 7)));
}

// --- the cases --------------------------------------------------------------------

struct Case {
  const char* name;
  QePixelFormat format;
  int component;
  ReadLine plain_read;
  WriteLine plain_write;
};

const Case kCases[] = {
    {"yuv420p_luma", QE_PIX_FMT_YUV420P, 0, plain_read_luma, plain_write_luma},
    {"rgb565le_green", QE_PIX_FMT_RGB565LE, 1, plain_read_green565, plain_write_green565},
    {"rgb48be_red", QE_PIX_FMT_RGB48BE, 0, plain_read_red48, plain_write_red48},
    {"monow", QE_PIX_FMT_MONOW, 0, plain_read_mono, plain_write_mono},
};

std::size_t line_bytes(const Case& c) {
  const QePixelComponent word = qe_pix_fmt_descriptors[c.format].components[c.component];
  const std::size_t step = static_cast<std::size_t>(qe_pix_component_step(word));
  return qe_pix_fmt_descriptors[c.format].format_flags & QE_PIX_FLAG_BIT_PACKED ? (kSamples * step + 7) / 8
                                                                                 : kSamples * step;
}

Samples random_samples(const Case& c, std::uint32_t seed) {
  const int depth = qe_pix_component_depth(qe_pix_fmt_descriptors[c.format].components[c.component]);
  std::mt19937 rng(seed);
  Samples values(kSamples);
  for (auto& v : values) v = static_cast<std::uint16_t>(rng() & ((1u << depth) - 1));
  return values;
}

Bytes random_line(const Case& c) {
  std::mt19937 rng(7);
  Bytes line(line_bytes(c));
  for (auto& b : line) b = static_cast<std::uint8_t>(rng());
  return line;
}

void library_read(const Case& c, std::uint16_t* dst, const std::uint8_t* line) {
  const std::uint8_t* planes[4] = {line, nullptr, nullptr, nullptr};
  const int line_sizes[4] = {static_cast<int>(line_bytes(c)), 0, 0, 0};
  read_component_line(dst, planes, line_sizes, &qe_pix_fmt_descriptors[c.format], 0, 0, c.component, kSamples, 0);
}

void library_write(const Case& c, const std::uint16_t* src, std::uint8_t* line) {
  std::uint8_t* planes[4] = {line, nullptr, nullptr, nullptr};
  const int line_sizes[4] = {static_cast<int>(line_bytes(c)), 0, 0, 0};
  write_component_line(src, planes, line_sizes, &qe_pix_fmt_descriptors[c.format], 0, 0, c.component, kSamples);
}

// Both sides must agree before their speeds mean anything.
void check_agreement(const Case& c) {
  const Bytes line = random_line(c);
  Samples ours(kSamples), plain(kSamples);
  library_read(c, ours.data(), line.data());
  c.plain_read(plain.data(), line.data());
  const Samples values = random_samples(c, 8);
  Bytes ours_line(line_bytes(c)), plain_line(line_bytes(c));
  library_write(c, values.data(), ours_line.data());
  c.plain_write(values.data(), plain_line.data());
  if (ours != plain || ours_line != plain_line) {
    std::fprintf(stderr, "%s: the library and the plain loop disagree\n", c.name);
    std::exit(1);
  }
}

void count_samples(benchmark::State& state) {
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
}

void measure_read(benchmark::State& state, const Case& c, bool library) {
  const Bytes line = random_line(c);
  Samples dst(kSamples);
  for (auto _ : state) {
    if (library) {
      library_read(c, dst.data(), line.data());
    } else {
      c.plain_read(dst.data(), line.data());
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  count_samples(state);
}

void measure_write(benchmark::State& state, const Case& c, bool library) {
  const Samples src = random_samples(c, 9);
  Bytes line(line_bytes(c));
  for (auto _ : state) {
    if (library) {
      library_write(c, src.data(), line.data());
    } else {
      c.plain_write(src.data(), line.data());
    }
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  count_samples(state);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) check_agreement(c);
  // Rounds that run the two sides of every case back to back, so that a busy
  // spell on the machine is unlikely to hit only one side; the fastest run of
  // each side counts.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; round++) {
    for (const Case& c : kCases) {
      const std::string read = std::string("read_") + c.name;
      const std::string write = std::string("write_") + c.name;
      benchmark::RegisterBenchmark((read + "/qeutil").c_str(), measure_read, c, true);
      benchmark::RegisterBenchmark((read + "/plain").c_str(), measure_read, c, false);
      benchmark::RegisterBenchmark((write + "/qeutil").c_str(), measure_write, c, true);
      benchmark::RegisterBenchmark((write + "/plain").c_str(), measure_write, c, false);
    }
  }
  // Short runs, since there are many; the command line may say otherwise.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_min_time=0.1")};
  args.insert(args.end(), argv + 1, argv + argc);
  return qe::bench::run_side_by_side(static_cast<int>(args.size()), args.data());
}
