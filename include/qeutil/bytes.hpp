/** @file
 * Byte views, hexadecimal text and secure wiping for the C++ interface.
 *
 * Every function of the C++ interface that reads bytes takes a qe::ByteView,
 * and every one that writes them a qe::MutableByteView. Both convert
 * implicitly from what callers hold: a ByteView from any contiguous, sized
 * range of `std::byte` or `std::uint8_t` (`std::span<const std::byte>`,
 * `std::span<const std::uint8_t>`, `std::vector`, `std::array`, C arrays) and
 * from anything that converts to `std::string_view` (a `std::string`, a string
 * literal without its terminating NUL, a character array up to its first NUL
 * and never past its end); a MutableByteView from such ranges of writable
 * bytes. A view neither owns nor copies: the bytes must outlive it.
 *
 * The header needs only the C++20 standard library; like the rest of the C++
 * interface it throws nothing and compiles with `-fno-exceptions -fno-rtti`. */
#ifndef QEUTIL_BYTES_HPP
#define QEUTIL_BYTES_HPP

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qe {

/** byte_element holds for the element types that a byte view accepts:
 * `std::byte` and `std::uint8_t`, with or without `const`. */
template <typename T>
concept byte_element = std::same_as<std::remove_cv_t<T>, std::byte> || std::same_as<std::remove_cv_t<T>, std::uint8_t>;

/** byte_range holds for contiguous, sized ranges of byte elements. */
template <typename R>
concept byte_range = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                     byte_element<std::remove_reference_t<std::ranges::range_reference_t<R>>>;

/** writable_byte_range holds for byte ranges whose elements may be written. */
template <typename R>
concept writable_byte_range = byte_range<R> && !std::is_const_v<std::remove_reference_t<std::ranges::range_reference_t<R>>>;

/** text_like holds for what converts to `std::string_view` and is neither a
 * byte range, a character array (whose own constructor keeps within it) nor
 * the null pointer: strings, string views and pointers to NUL-terminated
 * text. */
template <typename T>
concept text_like = !byte_range<T> && !std::is_array_v<T> && !std::is_null_pointer_v<T> &&
                    std::convertible_to<const T&, std::string_view>;

/** ByteView is a read-only view of contiguous bytes: a pointer and a length.
 * It is what every reading function of the C++ interface takes. */
class ByteView {
 public:
  /** Constructs an empty view. */
  constexpr ByteView() noexcept = default;

  /** Views the bytes of a contiguous range of `std::byte` or `std::uint8_t`. */
  template <byte_range R>
    requires(!std::same_as<std::remove_cvref_t<R>, ByteView>)
  ByteView(R&& bytes) noexcept
      : data_(reinterpret_cast<const std::uint8_t*>(std::ranges::data(bytes))), size_(std::ranges::size(bytes)) {}

  /** Views the characters of a text, without any terminating NUL. */
  template <text_like T>
  ByteView(const T& text) noexcept
      : ByteView(std::string_view(text)) {}

  /** Views the characters of `text`, without any terminating NUL. */
  ByteView(std::string_view text) noexcept
      : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}

  /** Views the characters of a character array up to its first NUL, or all
   * of them when it holds none: a string literal without its terminating NUL,
   * and never a byte past the array. */
  template <std::size_t N>
  ByteView(const char (&text)[N]) noexcept
      : ByteView(std::string_view(text, N).substr(0, std::string_view(text, N).find('\0'))) {}

  /** Returns the first byte; null or any pointer when the view is empty. */
  [[nodiscard]] constexpr const std::uint8_t* data() const noexcept { return data_; }
  /** Returns the number of bytes. */
  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
  /** Returns whether the view holds no byte. */
  [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }
  /** Returns the view's bytes as a span. */
  [[nodiscard]] constexpr std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
  /** Returns the first byte, for range-based for. */
  [[nodiscard]] constexpr const std::uint8_t* begin() const noexcept { return data_; }
  /** Returns the end of the bytes, for range-based for. */
  [[nodiscard]] constexpr const std::uint8_t* end() const noexcept { return data_ + size_; }

  /** Returns the `count` bytes from `offset` on, or fewer where the view ends
   * first; an `offset` past the end gives an empty view. */
  [[nodiscard]] constexpr ByteView subview(std::size_t offset,
                                           std::size_t count = std::numeric_limits<std::size_t>::max()) const noexcept {
    if (offset > size_) offset = size_;
    return ByteView(data_ + offset, count < size_ - offset ? count : size_ - offset);
  }

 private:
  constexpr ByteView(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/** MutableByteView is a view of contiguous writable bytes: what every writing
 * function of the C++ interface takes. Being a range of bytes itself, it
 * converts to a ByteView. */
class MutableByteView {
 public:
  /** Constructs an empty view. */
  constexpr MutableByteView() noexcept = default;

  /** Views the bytes of a contiguous range of writable `std::byte` or
   * `std::uint8_t`. */
  template <writable_byte_range R>
    requires(!std::same_as<std::remove_cvref_t<R>, MutableByteView>)
  MutableByteView(R&& bytes) noexcept
      : data_(reinterpret_cast<std::uint8_t*>(std::ranges::data(bytes))), size_(std::ranges::size(bytes)) {}

  /** Returns the first byte; null or any pointer when the view is empty. */
  [[nodiscard]] constexpr std::uint8_t* data() const noexcept { return data_; }
  /** Returns the number of bytes. */
  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
  /** Returns whether the view holds no byte. */
  [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }
  /** Returns the view's bytes as a span. */
  [[nodiscard]] constexpr std::span<std::uint8_t> span() const noexcept { return {data_, size_}; }
  /** Returns the first byte, for range-based for. */
  [[nodiscard]] constexpr std::uint8_t* begin() const noexcept { return data_; }
  /** Returns the end of the bytes, for range-based for. */
  [[nodiscard]] constexpr std::uint8_t* end() const noexcept { return data_ + size_; }

  /** Returns the `count` bytes from `offset` on, or fewer where the view ends
   * first; an `offset` past the end gives an empty view. */
  [[nodiscard]] constexpr MutableByteView subview(
      std::size_t offset, std::size_t count = std::numeric_limits<std::size_t>::max()) const noexcept {
    if (offset > size_) offset = size_;
    return MutableByteView(data_ + offset, count < size_ - offset ? count : size_ - offset);
  }

 private:
  constexpr MutableByteView(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/** to_hex returns the bytes as lower-case hexadecimal text, two digits a byte:
 * a digest, a key or any other bytes. */
inline std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // A view of memory holds at most PTRDIFF_MAX bytes, so twice that fits.
  std::string text(bytes.size() * 2, '\0');
  std::size_t at = 0;
  for (const std::uint8_t byte : bytes) {
    text[at++] = kDigits[byte >> 4];
    text[at++] = kDigits[byte & 15];
  }
  return text;
}

/** secure_wipe sets the `size` bytes at `data` to zero in a way that the
 * compiler cannot leave out, also when the bytes are never read again: for
 * keys and other secrets about to be released. */
inline void secure_wipe(void* data, std::size_t size) noexcept {
  if (size == 0) return;
#if defined(__GNUC__) || defined(__clang__)
  std::memset(data, 0, size);
  // The empty statement claims to read the memory through `data`, so the
  // stores above must happen before it.
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; i++) bytes[i] = 0;
#endif
}

/** secure_wipe sets every byte of `object` to zero as secure_wipe(data, size)
 * does; for records of trivially copyable type, such as the C contexts. */
template <typename T>
  requires std::is_trivially_copyable_v<T>
void secure_wipe(T& object) noexcept {
  secure_wipe(std::addressof(object), sizeof(T));
}

namespace detail {

/// The largest length that a C length parameter of type Size takes.
template <typename Size>
constexpr std::size_t max_length() noexcept {
  constexpr auto most = static_cast<std::uintmax_t>(std::numeric_limits<Size>::max());
  return most < std::numeric_limits<std::size_t>::max() ? static_cast<std::size_t>(most)
                                                        : std::numeric_limits<std::size_t>::max();
}

/// Calls piece(data, size) on consecutive pieces of `bytes` of at most `limit`
/// bytes each (`limit` at least 1), the size converted to Size; an empty view
/// makes no call. C functions whose length type is narrower than size_t
/// receive a long view this way.
template <typename Size, typename Piece>
void for_each_piece(ByteView bytes, std::size_t limit, Piece&& piece) {
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t size = left < limit ? left : limit;
    piece(data, static_cast<Size>(size));
    data += size;
    left -= size;
  }
}

/// for_each_piece with the pieces as long as Size allows.
template <typename Size, typename Piece>
void for_each_piece(ByteView bytes, Piece&& piece) {
  for_each_piece<Size>(bytes, max_length<Size>(), std::forward<Piece>(piece));
}

/// Whether the two views share a byte without starting at the same one: the
/// overlap that functions working in place cannot take.
inline bool overlap_partially(ByteView a, ByteView b) noexcept {
  if (a.empty() || b.empty() || a.data() == b.data()) return false;
  // std::less orders pointers into different objects too.
  const std::less<const std::uint8_t*> before;
  return before(a.data(), b.end()) && before(b.data(), a.end());
}

}  // namespace detail

}  // namespace qe

#endif  // QEUTIL_BYTES_HPP
