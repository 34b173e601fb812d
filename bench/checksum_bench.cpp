// Adler-32 and the CRCs beside their peers, side by side in one run.
//
// Each case has the library's call and one or more peers' calls on the same
// buffer (an odd start address, as data inside a stream usually has), each
// call taking the previous result as its running value, as a stream's
// checksum does. A round times every implementation of a case once, in an
// order that rotates from round to round, over enough calls to take about a
// millisecond; the figure is the median over the rounds of the per-round ratio
// fastest peer's time / qeutil's time, so above 1 means qeutil is faster. A
// busy spell on a shared machine then has to hit one side of many rounds to
// move the figure.
//
// The portable build compares with zlib and with the peers of a build with
// the processor-specific paths (--each-peer shows each). That build compares
// its paths with libdeflate's CRC-32 and Adler-32 and ISA-L's CRCs, which use
// carry-less multiplication and vectors too, and with the library's own
// portable code. Where no peer computes the same CRC, the peers'
// fastest CRC of that width stands in as the yardstick.
//
//   checksum_bench [--rounds=N] [--filter=TEXT] [--each-peer] [--without-avx512]
//
// --each-peer adds a line for each peer of a case that has several, with
// that peer's time over qeutil's. --without-avx512 runs the cases as a
// processor with AVX2 and VPCLMULQDQ but no AVX-512 would: qeutil with its
// crc_fold_512 path switched off, and ISA-L's AVX code, which its dispatcher
// picks there, in place of its AVX-512 code (libdeflate 1.14 has none).
#include "qeutil/checksum.h"

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "own_paths.h"

// ISA-L's code for processors with AVX but not AVX-512, exported beside the
// functions that choose it.
extern "C" {
std::uint32_t crc32_gzip_refl_by8_02(std::uint32_t, const unsigned char*, std::uint64_t);
std::uint32_t crc32_ieee_02(std::uint32_t, const unsigned char*, std::uint64_t);
std::uint16_t crc16_t10dif_02(std::uint16_t, const unsigned char*, std::uint64_t);
unsigned int crc32_iscsi_01(unsigned char*, int, unsigned int);
}

namespace {

// Set by --without-avx512.
bool g_without_avx512 = false;

// The paths qeutil runs with, outside the portable code's turns.
void allow_paths_in_use([[maybe_unused]] bool allowed) {
#if QE_CPU_PATHS_BUILT
  const qe::internal::CpuPathSet in_use = g_without_avx512 ? ~qe::internal::kCpuCrcFold512 : ~0u;
  qe::internal::cpu_paths_mask(allowed ? in_use : 0);
#endif
}

// A checksum call; the context is that of qe_crc, unused by the others.
using Checksum = std::uint32_t (*)(const QeCrcTable*, std::uint32_t, const std::uint8_t*, std::size_t);

struct Implementation {
  const char* name;
  Checksum run;
  const QeCrcTable* table = nullptr;
  bool portable = false;  // qeutil with its paths switched off
};

struct Case {
  std::string label;
  Implementation qeutil;
  std::vector<Implementation> peers;
};

const std::vector<std::uint8_t>& input() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> v((1 << 20) + 1);
    std::mt19937 rng(2026);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return bytes;
}

const QeCrcTable* own_context(int lsb_first, int width, std::uint32_t polynomial, int bytes) {
  auto* table = new QeCrcTable[static_cast<std::size_t>(bytes) / 4];  // kept for the whole run
  if (qe_crc_init(table, lsb_first, width, polynomial, bytes) != 0) std::abort();
  return table;
}

std::uint32_t crc_qeutil(const QeCrcTable* table, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return qe_crc(table, v, p, n);
}

Implementation crc_with(const QeCrcTable* table, bool portable = false) {
  return {portable ? "portable" : "qeutil", crc_qeutil, table, portable};
}

std::uint32_t adler_qeutil(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return qe_adler32_update(v, p, static_cast<unsigned>(n));
}

// Peers.
std::uint32_t adler_zlib(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(adler32(v, p, static_cast<uInt>(n)));
}
std::uint32_t crc32_zlib(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(v, p, static_cast<uInt>(n)));
}
std::uint32_t adler_libdeflate(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return libdeflate_adler32(v, p, n);
}
std::uint32_t crc32_libdeflate(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return libdeflate_crc32(v, p, n);
}
std::uint32_t crc32_isal(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) { return crc32_gzip_refl(v, p, n); }
std::uint32_t crc32_msb_isal(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) { return crc32_ieee(v, p, n); }
std::uint32_t crc16_isal(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc16_t10dif(static_cast<std::uint16_t>(v), p, n);
}
std::uint32_t crc32c_isal(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc32_iscsi(const_cast<unsigned char*>(p), static_cast<int>(n), v);
}
std::uint32_t crc32_isal_avx(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc32_gzip_refl_by8_02(v, p, n);
}
std::uint32_t crc32_msb_isal_avx(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc32_ieee_02(v, p, n);
}
std::uint32_t crc16_isal_avx(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc16_t10dif_02(static_cast<std::uint16_t>(v), p, n);
}
std::uint32_t crc32c_isal_avx(const QeCrcTable*, std::uint32_t v, const std::uint8_t* p, std::size_t n) {
  return crc32_iscsi_01(const_cast<unsigned char*>(p), static_cast<int>(n), v);
}

// ISA-L's function, or with --without-avx512 its AVX code.
Checksum isal(Checksum dispatched, Checksum avx) { return g_without_avx512 ? avx : dispatched; }

std::vector<Case> cases() {
  const QeCrcTable* four_table_crc32 = own_context(1, 32, 0xEDB88320u, 4096);
  const QeCrcTable* bytewise_crc32 = own_context(1, 32, 0xEDB88320u, 1028);
  const Implementation zlib_crc{"zlib", crc32_zlib};
  const Implementation libdeflate_crc{"libdeflate", crc32_libdeflate};
  const Implementation isal_crc{"ISA-L", isal(crc32_isal, crc32_isal_avx)};
  std::vector<Case> list;
  if (!qe::bench::kHasOwnPaths) {
    // zlib first, the portable peer, then the vector peers that a build with
    // the paths meets, so that both builds are measured against the same.
    list.push_back({"Adler-32", {"qeutil", adler_qeutil}, {{"zlib", adler_zlib}, {"libdeflate", adler_libdeflate}}});
    list.push_back({"CRC-32, four-table context", crc_with(four_table_crc32), {zlib_crc, libdeflate_crc, isal_crc}});
    list.push_back({"CRC-32, predefined table", crc_with(qe_crc_get_table(QE_CRC32_LSB_EDB88320)),
                    {zlib_crc, libdeflate_crc, isal_crc}});
    list.push_back(
        {"CRC-32, caller's byte-wise context", crc_with(bytewise_crc32), {zlib_crc, libdeflate_crc, isal_crc}});
    return list;
  }
  const Implementation isal_crc16{"ISA-L t10dif", isal(crc16_isal, crc16_isal_avx)};
  const auto predefined = [](QePredefinedCrc id) { return crc_with(qe_crc_get_table(id)); };
  list.push_back({"Adler-32", {"qeutil", adler_qeutil}, {{"libdeflate", adler_libdeflate}}});
  list.push_back({"Adler-32, portable code", {"qeutil", adler_qeutil}, {{"portable", adler_qeutil, nullptr, true}}});
  list.push_back({"CRC-32, predefined", predefined(QE_CRC32_LSB_EDB88320), {libdeflate_crc, isal_crc}});
  list.push_back({"CRC-32, four-table context", crc_with(four_table_crc32), {libdeflate_crc, isal_crc}});
  list.push_back({"CRC-32, caller's byte-wise context", crc_with(bytewise_crc32), {libdeflate_crc, isal_crc}});
  list.push_back({"CRC-32, predefined, portable code",
                  predefined(QE_CRC32_LSB_EDB88320),
                  {crc_with(qe_crc_get_table(QE_CRC32_LSB_EDB88320), true)}});
  list.push_back({"CRC-32/MSB, predefined", predefined(QE_CRC32_MSB_04C11DB7),
                  {{"ISA-L ieee", isal(crc32_msb_isal, crc32_msb_isal_avx)}, libdeflate_crc}});
  list.push_back({"CRC-16 8005, predefined", predefined(QE_CRC16_MSB_8005),
                  {isal_crc16, libdeflate_crc}});
  list.push_back({"CRC-16 1021, predefined", predefined(QE_CRC16_MSB_1021),
                  {isal_crc16, libdeflate_crc}});
  list.push_back({"CRC-8, predefined", predefined(QE_CRC8_MSB_07), {isal_crc16, libdeflate_crc}});
  list.push_back({"CRC-32C, four-table context", {crc_with(own_context(1, 32, 0x82F63B78u, 4096))},
                  {{"ISA-L iscsi", isal(crc32c_isal, crc32c_isal_avx)}}});
  return list;
}

// Seconds for `calls` calls on `size` bytes.
double time_calls(const Implementation& impl, std::size_t size, std::size_t calls) {
  if (impl.portable) allow_paths_in_use(false);
  const std::uint8_t* data = input().data() + 1;
  std::uint32_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < calls; i++) value = impl.run(impl.table, value, data, size);
  const auto stop = std::chrono::steady_clock::now();
  if (impl.portable) allow_paths_in_use(true);
  // The result is used, so that no call can be left out.
  if (value == 0x5EED5EEDu) std::printf("%c", ' ');
  return std::chrono::duration<double>(stop - start).count();
}

// Enough calls for about a millisecond of qeutil's code.
std::size_t calls_for(const Implementation& impl, std::size_t size) {
  std::size_t calls = 16;
  while (time_calls(impl, size, calls) < 1e-3 && calls < (std::size_t{1} << 30)) calls *= 2;
  return calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double ratio;                   // median of fastest peer / qeutil, per round
  double qeutil_gbs;              // median speed, 10^9 bytes a second
  std::vector<double> each_peer;  // median of that peer / qeutil, per round
};

Figures compare(const Case& c, std::size_t size, int rounds) {
  std::vector<const Implementation*> all{&c.qeutil};
  for (const Implementation& p : c.peers) all.push_back(&p);
  const std::size_t calls = calls_for(c.qeutil, size);
  std::vector<double> ratios, own;
  std::vector<std::vector<double>> peer_ratios(c.peers.size());
  for (int round = 0; round < rounds; round++) {
    std::vector<double> t(all.size());
    for (std::size_t k = 0; k < all.size(); k++) {
      const std::size_t i = (static_cast<std::size_t>(round) + k) % all.size();
      t[i] = time_calls(*all[i], size, calls);
    }
    ratios.push_back(*std::min_element(t.begin() + 1, t.end()) / t[0]);
    own.push_back(t[0]);
    for (std::size_t k = 0; k < c.peers.size(); k++) peer_ratios[k].push_back(t[k + 1] / t[0]);
  }
  Figures f{median(ratios), static_cast<double>(size * calls) / median(own) / 1e9, {}};
  for (const auto& r : peer_ratios) f.each_peer.push_back(median(r));
  return f;
}

std::string size_label(std::size_t size) {
  if (size >= (1 << 20)) return std::to_string(size >> 20) + " MiB";
  if (size >= 1024) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " B";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  std::string filter;
  bool each_peer = false;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--filter=", 9) == 0) filter = argv[i] + 9;
    else if (std::strcmp(argv[i], "--each-peer") == 0) each_peer = true;
    else if (std::strcmp(argv[i], "--without-avx512") == 0) g_without_avx512 = true;
    else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--filter=TEXT] [--each-peer] [--without-avx512]\n", argv[0]);
      return 2;
    }
  }
  const std::size_t sizes[] = {64, 256, 1024, 4096, 16384, 65536, 1 << 20};
  allow_paths_in_use(true);
  std::printf("qeutil's processor-specific paths here: %s%s\n", qe::bench::own_paths_available().c_str(),
              g_without_avx512 ? "; run without AVX-512: crc_fold_512 off, ISA-L's AVX code" : "");
  std::printf("ratio = fastest peer's time / qeutil's time, median of %d paired rounds (above 1: qeutil faster);\n"
              "in brackets qeutil's speed in GB/s\n\n",
              rounds);
  std::printf("%-36s %-22s", "case", "peers");
  for (std::size_t size : sizes) std::printf(" %14s", size_label(size).c_str());
  std::printf("\n");
  for (const Case& c : cases()) {
    if (!filter.empty() && c.label.find(filter) == std::string::npos) continue;
    std::string peers;
    for (const Implementation& p : c.peers) peers += (peers.empty() ? "" : ", ") + std::string(p.name);
    std::printf("%-36s %-22s", c.label.c_str(), peers.c_str());
    std::fflush(stdout);
    std::vector<Figures> figures;
    for (std::size_t size : sizes) {
      figures.push_back(compare(c, size, rounds));
      std::printf(" %5.2f [%6.2f]", figures.back().ratio, figures.back().qeutil_gbs);
      std::fflush(stdout);
    }
    std::printf("\n");
    for (std::size_t k = 0; each_peer && c.peers.size() > 1 && k < c.peers.size(); k++) {
      std::printf("%-36s %-22s", "", ("  vs " + std::string(c.peers[k].name)).c_str());
      for (const Figures& f : figures) std::printf(" %5.2f         ", f.each_peer[k]);
      std::printf("\n");
    }
  }
  return 0;
}
