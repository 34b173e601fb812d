/** @file
 * Ownership of the library's heap blocks for C++: qe::unique_ptr.
 *
 * @code
 * qe::unique_ptr<char> text(qe_d2str(0.5));   // released with qe_free
 * qe::unique_ptr<std::uint8_t[]> block(static_cast<std::uint8_t*>(qe_malloc(256)));
 * qe::unique_ptr<void> raw(qe_malloc(64));
 * @endcode
 *
 * A block that the library hands out, or that qe_malloc and the other
 * allocation functions return, is released with qe_free and never with the
 * platform's free or with delete; qe::unique_ptr does that. qe_free runs no
 * destructor, so the pointee must be trivially destructible (bytes, text,
 * numbers, the library's plain records), `void`, or a type that is incomplete
 * here, such as the contexts of private layout that callers allocate with the
 * sizes the library exports:
 *
 * @code
 * qe::unique_ptr<QeShaContext> ctx(static_cast<QeShaContext*>(qe_malloc(static_cast<std::uint32_t>(qe_sha_size))));
 * @endcode */
#ifndef QEUTIL_MEMORY_HPP
#define QEUTIL_MEMORY_HPP

#include <memory>
#include <type_traits>

#include "qeutil/memory.h"

namespace qe {

namespace detail {

/// Whether T is complete where this is asked; the library's contexts of
/// private layout never are outside it.
template <typename T>
concept complete_type = requires { sizeof(T); };

}  // namespace detail

/** FreeDeleter releases a block with qe_free, for std::unique_ptr. */
struct FreeDeleter {
  /** Releases `block`, which came from the library's allocator, or does
   * nothing for null. */
  template <typename T>
  void operator()(T* block) const noexcept {
    if constexpr (!std::is_void_v<T> && detail::complete_type<T>) {
      static_assert(std::is_trivially_destructible_v<T>,
                    "qe_free runs no destructor: own only trivially destructible objects");
    }
    qe_free(const_cast<std::remove_cv_t<T>*>(block));
  }
};

/** unique_ptr owns one object or (as unique_ptr<T[]>) an array in a block of
 * the library's allocator, and releases it with qe_free. */
template <typename T>
using unique_ptr = std::unique_ptr<T, FreeDeleter>;

}  // namespace qe

#endif  // QEUTIL_MEMORY_HPP
