// The FIFO against a plain ring buffer that copies with memcpy: each iteration
// writes one chunk and reads one chunk through a 1 MiB queue kept half full, so
// the transfers keep crossing the end of the storage at shifting offsets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qeutil/fifo.h"
#include "qeutil/memory.h"

namespace {

constexpr std::size_t kQueueBytes = std::size_t{1} << 20;

// The ring a caller would write by hand: indices, a size, two memcpy a side.
// Its storage comes from the same allocator as the FIFO's, so both see the same
// alignment of source against destination.
class PlainRing {
 public:
  explicit PlainRing(std::size_t capacity)
      : storage_(static_cast<std::uint8_t*>(qe_malloc(static_cast<std::uint32_t>(capacity)))),
        capacity_(capacity) {}
  ~PlainRing() { qe_free(storage_); }
  PlainRing(const PlainRing&) = delete;
  PlainRing& operator=(const PlainRing&) = delete;

  void put(const std::uint8_t* source, std::size_t n) {
    const std::size_t first = std::min(n, capacity_ - write_);
    std::memcpy(storage_ + write_, source, first);
    std::memcpy(storage_, source + first, n - first);
    write_ = wrap(write_ + n);
    size_ += n;
  }

  void take(std::uint8_t* destination, std::size_t n) {
    const std::size_t first = std::min(n, capacity_ - read_);
    std::memcpy(destination, storage_ + read_, first);
    std::memcpy(destination + first, storage_, n - first);
    read_ = wrap(read_ + n);
    size_ -= n;
  }

 private:
  std::size_t wrap(std::size_t index) const {
    return index >= capacity_ ? index - capacity_ : index;
  }

  std::uint8_t* storage_;
  std::size_t capacity_;
  std::size_t read_ = 0, write_ = 0, size_ = 0;
};

class QeutilFifo {
 public:
  explicit QeutilFifo(std::size_t capacity)
      : fifo_(qe_fifo_alloc(static_cast<unsigned>(capacity))) {}
  ~QeutilFifo() { qe_fifo_free(fifo_); }
  QeutilFifo(const QeutilFifo&) = delete;
  QeutilFifo& operator=(const QeutilFifo&) = delete;

  void put(const std::uint8_t* source, std::size_t n) {
    qe_fifo_generic_write(fifo_, const_cast<std::uint8_t*>(source), static_cast<int>(n), nullptr);
  }

  void take(std::uint8_t* destination, std::size_t n) {
    qe_fifo_generic_read(fifo_, destination, static_cast<int>(n), nullptr);
  }

 private:
  QeFifo* fifo_;
};

template <class Queue>
void Transfer(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> in(chunk, 0x5A), out(chunk);
  std::vector<std::uint8_t> fill(kQueueBytes / 2, 0xA5);
  Queue queue(kQueueBytes);
  queue.put(fill.data(), fill.size());
  for (auto _ : state) {
    queue.put(in.data(), chunk);
    queue.take(out.data(), chunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * chunk));
}

void QeFifoTransfer(benchmark::State& state) { Transfer<QeutilFifo>(state); }
void PlainRingTransfer(benchmark::State& state) { Transfer<PlainRing>(state); }

constexpr int kRounds = 9;
constexpr std::int64_t kChunks[] = {1500, 65536};

// Rounds alternate between the two queues so that load from other processes on
// the machine falls on both alike.
void register_rounds() {
  for (int round = 0; round < kRounds; round++) {
    for (const std::int64_t chunk : kChunks) {
      benchmark::RegisterBenchmark("QeFifoTransfer", QeFifoTransfer)->Arg(chunk);
      benchmark::RegisterBenchmark("PlainRingTransfer", PlainRingTransfer)->Arg(chunk);
    }
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints the usual table, then peer time / qeutil time per chunk size from the
// medians of the rounds: above 1 means qeutil is faster.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times_[run.run_name.args][run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf(
        "\nplain memcpy ring time / qe_fifo time (median of %d rounds; above 1: qeutil faster)\n",
        kRounds);
    for (const auto& [chunk, times] : times_) {
      const auto fifo = times.find("QeFifoTransfer"), ring = times.find("PlainRingTransfer");
      if (fifo == times.end() || ring == times.end()) continue;
      std::printf("  chunk %-6s bytes: %.3f\n", chunk.c_str(),
                  median(ring->second) / median(fifo->second));
    }
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  register_rounds();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
