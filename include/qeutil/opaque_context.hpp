/** @file
 * Storage inside C++ objects for the C contexts whose layout is private.
 *
 * The C interface keeps the layout of the MD5, SHA and AES contexts to the
 * library: C callers allocate them with the sizes it exports at run time
 * (qe_md5_size, qe_sha_size, qe_aes_size). The C++ objects keep the context
 * inside themselves instead, without heap memory, which needs the size and the
 * alignment while compiling: each family's header names them as constants.
 * Compiled into every C++ program, those constants make the three sizes and
 * alignments part of the ABI that the SONAME stands for, like the layout of a
 * public record: a library whose context grew past its constant, or needed a
 * stricter alignment, would overrun the objects of every C++ program built
 * before it, although a C caller that sizes its allocation with the exported
 * constant would not notice. Such a library needs a new SONAME, and the
 * headers of its development package name the new size. The library's sources
 * assert each context's size and alignment, the tests compare each constant
 * with the exported size, and debug builds (without NDEBUG) assert that the
 * library's context fits when an object is made. */
#ifndef QEUTIL_OPAQUE_CONTEXT_HPP
#define QEUTIL_OPAQUE_CONTEXT_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "qeutil/bytes.hpp"

namespace qe::detail {

/// Size bytes aligned to Alignment in which the library keeps a Context. The
/// bytes start indeterminate; the C initialisation fills them.
template <typename Context, std::size_t Size, std::size_t Alignment>
class OpaqueContext {
 public:
  /// The context for the C functions.
  [[nodiscard]] Context* get() noexcept { return reinterpret_cast<Context*>(bytes_); }
  /// The context for the C functions that only read it.
  [[nodiscard]] const Context* get() const noexcept { return reinterpret_cast<const Context*>(bytes_); }
  /// Clears the context so that nothing of a key stays behind.
  void wipe() noexcept { secure_wipe(bytes_, Size); }

  /// Asserts in a debug build that the library's context fits.
  static void check_size([[maybe_unused]] std::int32_t exported_size) noexcept {
    assert(exported_size > 0 && static_cast<std::size_t>(exported_size) <= Size);
  }

 private:
  alignas(Alignment) unsigned char bytes_[Size];
};

}  // namespace qe::detail

#endif  // QEUTIL_OPAQUE_CONTEXT_HPP
