/** @file
 * Storage inside C++ objects for the C contexts whose layout is private.
 *
 * The C interface has callers allocate the MD5, SHA and AES contexts with the
 * sizes that the library exports at run time (qe_md5_size, qe_sha_size,
 * qe_aes_size), so that a C caller needs no heap block of its own size. The
 * C++ objects keep the context inside themselves instead, which needs the size
 * while compiling: each family's header names it as a constant. Those sizes
 * are part of the ABI that the SONAME stands for. A library that changed one
 * would break every C caller that allocated the old size as surely as a changed
 * function, so it would carry a new SONAME, and the headers of the same
 * development package would name the new size. Tests compare each constant
 * with the exported size, and debug builds (without NDEBUG) assert it when an
 * object is made. */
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
