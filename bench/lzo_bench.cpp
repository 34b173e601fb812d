// LZO1X decoding: qe_lzo1x_decode against liblzo2's checked decoder,
// lzo1x_decompress_safe, on text-like and binary data compressed by LZO1X-1
// and LZO1X-999. Prints the throughput ratio per case (above 1: qeutil faster).
#include "qeutil/lzo.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1 MiB of plain data per kind, which also keeps the int casts in decode_qeutil within range.
constexpr std::size_t kDataSize = 1u << 20;

// The fixed seed gives the same text on each run, so timings of separate runs can be compared.
Bytes text_like(std::size_t n) {
  static const char* const words[] = {"the",    "time",   "stamp",  "of",     "a",      "frame",  "is",
                                      "given",  "in",     "units",  "base",   "stream", "and",    "packet",
                                      "data",   "with",   "audio",  "video",  "codec",  "for",    "each",
                                      "sample", "rate",   "channel", "layout", "buffer", "size",  "header",
                                      "decoder", "output", "input", "bytes",  "length", "error", "value"};
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % (sizeof words / sizeof words[0])];
    s += rng() % 11 == 0 ? ".\n" : " ";
    // No separator follows the number, so it runs into the next word, as in "frame 4711rate".
    if (rng() % 17 == 0) s += std::to_string(rng() % 100000);
  }
  // The last round may overshoot n by part of a word or number, so the excess is cut off.
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Records of counters, small fields and tags with some noise, like the tables
// and headers of a binary file.
Bytes binary_like(std::size_t n) {
  std::mt19937 rng(2);
  Bytes out;
  std::uint32_t counter = 0;
  while (out.size() < n) {
    // A braced list is evaluated left to right, so the second field sees the counter already
    // raised: the first record starts with 0, then 0x00010001.
    const std::uint32_t fields[4] = {counter++, 0x00010000u | (counter % 7), static_cast<std::uint32_t>(rng() % 16),
                                     static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() : 0)};
    // Shifting writes the low byte first on any host: 0x00010001 becomes 01 00 01 00.
    for (std::uint32_t f : fields)
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
    // About one record in five is followed by a run of 0 to 39 copies of a single byte.
    if (rng() % 5 == 0) out.insert(out.end(), rng() % 40, static_cast<std::uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}

// LZO1X can expand incompressible input, so the buffer allows a sixteenth more plus 67 bytes:
// 1,114,179 bytes for 1 MiB. The result is the stream with its padding, and callers must subtract
// the padding to get the stream's length.
Bytes compress(const Bytes& data, bool best) {
  Bytes out(data.size() + data.size() / 16 + 64 + 3);
  lzo_uint len = out.size();
  std::vector<unsigned char> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  const int status = best ? lzo1x_999_compress(data.data(), data.size(), out.data(), &len, work.data())
                          : lzo1x_1_compress(data.data(), data.size(), out.data(), &len, work.data());
  if (status != LZO_E_OK) std::abort();
  // Cutting to len first drops the unused tail, so the next resize appends zero bytes as padding.
  out.resize(len);
  out.resize(len + QE_LZO_INPUT_PADDING);  // the decoder's input padding
  return out;
}

struct Case {
  std::string name;
  Bytes data;
  Bytes stream;  // followed by its padding
  // Length without the padding; this is what both decoders are told to read.
  std::size_t stream_size;
};

// The pointer refers to an element of main's vector, which must stay in place until the benchmarks
// have run.
void decode_qeutil(benchmark::State& state, const Case* c) {
  Bytes out(c->data.size() + QE_LZO_OUTPUT_PADDING);
  for (auto _ : state) {
    // The decoder updates both counts through their pointers, so they are set afresh in each
    // iteration. Success needs no flags and out_left at 0, meaning the output was filled exactly.
    int in_left = static_cast<int>(c->stream_size);
    int out_left = static_cast<int>(c->data.size());
    const int flags = qe_lzo1x_decode(out.data(), &out_left, c->stream.data(), &in_left);
    if (flags != 0 || out_left != 0) state.SkipWithError("qe_lzo1x_decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Compared after the timed loop, and without the output padding, whose contents are not part of
  // the result.
  if (Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c->data.size())) != c->data)
    state.SkipWithError("qe_lzo1x_decode decoded wrongly");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->data.size()));
}

void decode_liblzo2(benchmark::State& state, const Case* c) {
  Bytes out(c->data.size());
  for (auto _ : state) {
    // Goes in as the buffer's capacity and comes back as the decoded length, hence the reset per
    // iteration.
    lzo_uint out_len = out.size();
    const int status = lzo1x_decompress_safe(c->stream.data(), c->stream_size, out.data(), &out_len, nullptr);
    if (status != LZO_E_OK || out_len != out.size()) state.SkipWithError("lzo1x_decompress_safe failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != c->data) state.SkipWithError("lzo1x_decompress_safe decoded wrongly");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->data.size()));
}

// Keeps the time per iteration of each benchmark so that the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the fastest one counts: the machine may be shared.
    for (const Run& run : runs) {
      // Aggregates such as mean and median are left out, or they would compete with the measured
      // times.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto [it, fresh] = times_.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
      // emplace leaves an existing entry alone, so a later run replaces it only when faster: 500,
      // 480, 510 keeps 480.
      if (!fresh && run.GetAdjustedRealTime() < it->second) it->second = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark with no recorded time, which main takes as missing.
  double time_of(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // liblzo2 requires this before any of its other functions, including the compressors used below.
  if (lzo_init() != LZO_E_OK) return 1;
  std::vector<Case> cases;
  const Bytes text = text_like(kDataSize), binary = binary_like(kDataSize);
  for (const auto& [kind, data] : {std::pair{"text", &text}, std::pair{"binary", &binary}}) {
    for (bool best : {false, true}) {
      Bytes stream = compress(*data, best);
      // Taken before the stream is moved into the case, after which its size could no longer be
      // relied on.
      const std::size_t size = stream.size() - QE_LZO_INPUT_PADDING;
      cases.push_back({std::string(kind) + (best ? "/LZO1X-999" : "/LZO1X-1"), *data, std::move(stream), size});
    }
  }
  // Registration stores addresses of the elements, so it waits until the vector is complete;
  // growing it later could leave them dangling.
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("qeutil/" + c.name).c_str(), decode_qeutil, &c);
    benchmark::RegisterBenchmark(("liblzo2/" + c.name).c_str(), decode_liblzo2, &c);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nthroughput ratio qeutil / liblzo2 lzo1x_decompress_safe (above 1: qeutil faster)\n");
  for (const Case& c : cases) {
    const double ours = reporter.time_of("qeutil/" + c.name), peer = reporter.time_of("liblzo2/" + c.name);
    const double ratio = c.stream_size * 1.0 / c.data.size();
    // A pair lacking a time, for instance through a command-line filter, gets no row. Both sides
    // decode the same amount, so the inverse ratio of times is the throughput ratio: 600 against
    // 400 gives 1.50.
    if (ours > 0 && peer > 0)
      std::printf("  %-18s compressed to %5.1f%%  %.2f\n", c.name.c_str(), 100 * ratio, peer / ours);
  }
  return 0;
}
