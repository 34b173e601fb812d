// The public records as a caller's compiler lays them out from the installed
// headers: every size and field offset that callers and stored data rely on.
// The checks are made while compiling, so this file has no test to run; a
// header change that moves a field breaks the build here.
//
// Records with pointers in them are written for any pointer size: with 4-byte
// pointers the formulas give the figures of the 32-bit x86 build.
#include <cstddef>
#include <cstdint>

#include "qeutil/qeutil.h"

namespace {

constexpr std::size_t kPointer = sizeof(void *);

constexpr std::size_t round_up(std::size_t size, std::size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

// Two signed 32-bit terms, passed by value.
static_assert(sizeof(QeFraction) == 8);
static_assert(offsetof(QeFraction, num) == 0 && offsetof(QeFraction, den) == 4);

// The 80-bit extended format as files store it: ten bytes, no padding, no
// alignment, so that an array of records is an array of stored values.
static_assert(sizeof(QeExtendedFloat) == 10 && alignof(QeExtendedFloat) == 1);
static_assert(offsetof(QeExtendedFloat, sign_exponent) == 0);
static_assert(offsetof(QeExtendedFloat, significand) == 2);

// 33 x 33 moments, 32 x 32 coefficients and 32 energies, then the count.
constexpr std::size_t kMomentsBytes = 33 * 33 * sizeof(double);
constexpr std::size_t kSolutionsBytes = 32 * 32 * sizeof(double);
constexpr std::size_t kEnergyBytes = 32 * sizeof(double);
static_assert(QE_LLS_MAX_VARIABLES == 32);
static_assert(offsetof(QeLeastSquares, moments) == 0);
static_assert(offsetof(QeLeastSquares, solutions) == kMomentsBytes);
static_assert(offsetof(QeLeastSquares, residual_energy) == kMomentsBytes + kSolutionsBytes);
static_assert(offsetof(QeLeastSquares, variable_count) == 17160);
static_assert(offsetof(QeLeastSquares, variable_count) == kMomentsBytes + kSolutionsBytes + kEnergyBytes);
static_assert(sizeof(QeLeastSquares) == round_up(17160 + 4, alignof(QeLeastSquares)));

// 64 ring words and the counter, nothing else.
static_assert(offsetof(QeLaggedFibonacci, ring) == 0);
static_assert(offsetof(QeLaggedFibonacci, counter) == 64 * 4);
static_assert(sizeof(QeLaggedFibonacci) == 65 * 4);

// Four pointers, then the two 32-bit counters.
static_assert(offsetof(QeFifo, storage) == 0);
static_assert(offsetof(QeFifo, read_pos) == kPointer);
static_assert(offsetof(QeFifo, write_pos) == 2 * kPointer);
static_assert(offsetof(QeFifo, storage_end) == 3 * kPointer);
static_assert(offsetof(QeFifo, read_count) == 4 * kPointer);
static_assert(offsetof(QeFifo, write_count) == 4 * kPointer + 4);
static_assert(sizeof(QeFifo) == 4 * kPointer + 8);
static_assert(kPointer != 4 || sizeof(QeFifo) == 24);

// The logging code reads the first two members of a class, both pointers; the
// framework's other libraries may append members of their own.
static_assert(offsetof(QeLogClass, class_name) == 0);
static_assert(offsetof(QeLogClass, context_name) == kPointer);

// Three sets of 16 subkeys of 64 bits, then the triple DES flag.
static_assert(offsetof(QeDesContext, subkeys) == 0);
static_assert(sizeof(QeDesContext::subkeys) == 3 * 16 * 8);
static_assert(offsetof(QeDesContext, is_triple) == 3 * 16 * 8);
static_assert(sizeof(QeDesContext) == round_up(3 * 16 * 8 + sizeof(int), alignof(QeDesContext)));

// The 256-byte permutation, then the two indices.
static_assert(offsetof(QeRc4Context, permutation) == 0);
static_assert(offsetof(QeRc4Context, next_i) == 256);
static_assert(offsetof(QeRc4Context, next_j) == 256 + sizeof(int));
static_assert(sizeof(QeRc4Context) == 256 + 2 * sizeof(int));

// A name pointer, four bytes, then four 16-bit component words: 16 bytes with
// 4-byte pointers and no gaps; with 8-byte pointers the entry is padded to
// their alignment.
static_assert(sizeof(QePixelComponent) == 2);
static_assert(offsetof(QePixelFormatDescriptor, format_name) == 0);
static_assert(offsetof(QePixelFormatDescriptor, component_count) == kPointer);
static_assert(offsetof(QePixelFormatDescriptor, chroma_w_shift) == kPointer + 1);
static_assert(offsetof(QePixelFormatDescriptor, chroma_h_shift) == kPointer + 2);
static_assert(offsetof(QePixelFormatDescriptor, format_flags) == kPointer + 3);
static_assert(offsetof(QePixelFormatDescriptor, components) == kPointer + 4);
static_assert(sizeof(QePixelFormatDescriptor) == round_up(kPointer + 12, alignof(void *)));
static_assert(kPointer != 4 || sizeof(QePixelFormatDescriptor) == 16);
static_assert(sizeof qe_pix_fmt_descriptors == QE_PIX_FMT_COUNT * sizeof(QePixelFormatDescriptor));

// A CRC context's two forms are 257 and 1024 of these words: 1028 and 4096 bytes.
static_assert(sizeof(QeCrcTable) == 4);

}  // namespace
