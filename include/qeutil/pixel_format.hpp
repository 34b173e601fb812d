/** @file
 * Pixel formats for C++: lookups that give a light view of a format's entry in
 * qe_pix_fmt_descriptors, with its components decoded.
 *
 * @code
 *   if (std::optional<qe::PixelFormat> format = qe::pixel_format("nv12")) {
 *     int bits = format->bits_per_pixel();              // 12
 *     for (qe::PixelComponent c : format->components())  // plane, step, offset, shift, depth
 *       ...
 *   }
 *   for (qe::PixelFormat format : qe::pixel_formats()) ...  // all 67, in identifier order
 * @endcode
 *
 * A qe::PixelFormat only points into the library's constant table: it is as
 * cheap to copy as a pointer and stays valid as long as the library is loaded.
 *
 * @par Thread safety
 * Everything here only reads constant data; any number of threads at once. */
#ifndef QEUTIL_PIXEL_FORMAT_HPP
#define QEUTIL_PIXEL_FORMAT_HPP

#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "qeutil/pixel_format.h"

namespace qe {

/** PixelComponent is one component of a pixel, decoded from its QePixelComponent
 * word; see QePixelComponent for what the fields mean. */
struct PixelComponent {
  int plane;  /**< the plane that holds the component, 0 to 3 */
  int step;   /**< distance between horizontally adjacent samples, 1 to 8 (bytes, or bits when bit-packed) */
  int offset; /**< where pixel 0's sample starts in a line, -1 to 6 (bytes, or bits when bit-packed) */
  int shift;  /**< right shift of the 16-bit sample word that brings the component to bit 0, 0 to 7 */
  int depth;  /**< number of bits, 1 to 16 */

  /** Components are equal when all five fields are. */
  friend constexpr bool operator==(const PixelComponent&, const PixelComponent&) noexcept = default;
};

/** decode(word) returns the five fields of a packed component word, read as the
 * table stores it (least significant byte first on every host). */
[[nodiscard]] inline PixelComponent decode(QePixelComponent word) noexcept {
  return {qe_pix_component_plane(word), qe_pix_component_step(word), qe_pix_component_offset(word),
          qe_pix_component_shift(word), qe_pix_component_depth(word)};
}

/** @cond internal */
namespace detail {

// The values that Decode gives for each element of a span, as a random-access
// range: what std::views::transform makes, written out because not every
// compiler that the library supports takes the standard's view over this
// standard library.
template <class Element, auto Decode>
class DecodedRange {
 public:
  using value_type = decltype(Decode(std::declval<const Element&>()));

  class iterator {
   public:
    using value_type = DecodedRange::value_type;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::random_access_iterator_tag;
    // The elements are made on the fly, not referred to: an input iterator in
    // the older sense.
    using iterator_category = std::input_iterator_tag;

    iterator() = default;
    explicit iterator(const Element* at) noexcept : at_(at) {}

    value_type operator*() const noexcept { return Decode(*at_); }
    value_type operator[](difference_type n) const noexcept { return Decode(at_[n]); }

    iterator& operator++() noexcept { return *this += 1; }
    iterator operator++(int) noexcept { return std::exchange(*this, *this + 1); }
    iterator& operator--() noexcept { return *this -= 1; }
    iterator operator--(int) noexcept { return std::exchange(*this, *this - 1); }
    iterator& operator+=(difference_type n) noexcept {
      at_ += n;
      return *this;
    }
    iterator& operator-=(difference_type n) noexcept {
      at_ -= n;
      return *this;
    }
    friend iterator operator+(iterator i, difference_type n) noexcept { return i += n; }
    friend iterator operator+(difference_type n, iterator i) noexcept { return i += n; }
    friend iterator operator-(iterator i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) noexcept { return a.at_ - b.at_; }
    friend bool operator==(iterator, iterator) noexcept = default;
    friend std::strong_ordering operator<=>(iterator a, iterator b) noexcept {
      return std::compare_three_way{}(a.at_, b.at_);
    }

   private:
    const Element* at_ = nullptr;
  };

  explicit DecodedRange(std::span<const Element> elements) noexcept : elements_(elements) {}

  iterator begin() const noexcept { return iterator(elements_.data()); }
  iterator end() const noexcept { return iterator(elements_.data() + elements_.size()); }
  std::size_t size() const noexcept { return elements_.size(); }
  bool empty() const noexcept { return elements_.empty(); }
  value_type operator[](std::size_t i) const noexcept { return Decode(elements_[i]); }

 private:
  std::span<const Element> elements_;
};

}  // namespace detail
/** @endcond */

/** PixelFormat is a view of one entry of qe_pix_fmt_descriptors. It is made by
 * qe::pixel_format, qe::pixel_format_by_id or qe::pixel_formats, never empty. */
class PixelFormat {
 public:
  /** id() returns the format's identifier, its position in the table. */
  [[nodiscard]] QePixelFormat id() const noexcept { return static_cast<QePixelFormat>(entry_ - qe_pix_fmt_descriptors); }

  /** name() returns the format's name, such as "yuv420p". */
  [[nodiscard]] std::string_view name() const noexcept { return entry_->format_name; }

  /** component_count() returns the number of components, 0 to 4 (0 for a
   * hardware surface). */
  [[nodiscard]] int component_count() const noexcept { return entry_->component_count; }

  /** bits_per_pixel() returns the average number of bits a pixel takes, rounded
   * down (qe_get_bits_per_pixel): 12 for "yuv420p". */
  [[nodiscard]] int bits_per_pixel() const noexcept { return qe_get_bits_per_pixel(entry_); }

  /** chroma_w_shift() returns the base-2 logarithm of the horizontal subsampling
   * of components 1 and 2. */
  [[nodiscard]] int chroma_w_shift() const noexcept { return entry_->chroma_w_shift; }

  /** chroma_h_shift() returns the base-2 logarithm of their vertical subsampling. */
  [[nodiscard]] int chroma_h_shift() const noexcept { return entry_->chroma_h_shift; }

  /** flags() returns the set of QE_PIX_FLAG_* values the format carries. */
  [[nodiscard]] int flags() const noexcept { return entry_->format_flags; }

  /** big_endian() tells whether 16-bit sample words are stored most significant byte first. */
  [[nodiscard]] bool big_endian() const noexcept { return (flags() & QE_PIX_FLAG_BIG_ENDIAN) != 0; }
  /** has_palette() tells whether a frame carries a palette in plane 1. */
  [[nodiscard]] bool has_palette() const noexcept { return (flags() & QE_PIX_FLAG_PALETTE) != 0; }
  /** bit_packed() tells whether step and offset count bits instead of bytes. */
  [[nodiscard]] bool bit_packed() const noexcept { return (flags() & QE_PIX_FLAG_BIT_PACKED) != 0; }
  /** hw_surface() tells whether the pixels live in a hardware surface, without components. */
  [[nodiscard]] bool hw_surface() const noexcept { return (flags() & QE_PIX_FLAG_HW_SURFACE) != 0; }

  /** components() returns the format's component_count() components, decoded,
   * as a random-access range of qe::PixelComponent. */
  [[nodiscard]] auto components() const noexcept {
    return detail::DecodedRange<QePixelComponent, decode>({entry_->components, entry_->component_count});
  }

  /** descriptor() returns the C entry itself. */
  [[nodiscard]] const QePixelFormatDescriptor& descriptor() const noexcept { return *entry_; }

  /** Two views are equal when they show the same format. */
  friend bool operator==(PixelFormat, PixelFormat) noexcept = default;

 private:
  friend std::optional<PixelFormat> pixel_format_by_id(QePixelFormat id) noexcept;
  friend auto pixel_formats() noexcept;

  explicit PixelFormat(const QePixelFormatDescriptor& entry) noexcept : entry_(&entry) {}
  static PixelFormat of(const QePixelFormatDescriptor& entry) noexcept { return PixelFormat(entry); }

  const QePixelFormatDescriptor* entry_;
};

/** pixel_format_by_id(id) returns the format whose identifier is `id`, or nothing
 * when `id` is not one (QE_PIX_FMT_NONE among them). */
[[nodiscard]] inline std::optional<PixelFormat> pixel_format_by_id(QePixelFormat id) noexcept {
  if (id < 0 || id >= QE_PIX_FMT_COUNT) return std::nullopt;
  return PixelFormat(qe_pix_fmt_descriptors[id]);
}

/** pixel_format(name) returns the format called `name`, looked up as
 * qe_get_pix_fmt does (case-sensitive; "rgb32" is "bgra" and "bgr32" is "rgba";
 * a name stored in both byte orders resolves to its little-endian variant when
 * given without its suffix, "gray16" to "gray16le"), or nothing. `name` needs no
 * terminating NUL; one inside it makes it no name. */
[[nodiscard]] inline std::optional<PixelFormat> pixel_format(std::string_view name) noexcept {
  // The C lookup compares whole names and then the name with "le" appended, cut
  // to 31 characters; no entry's name is that long, so a longer name finds
  // nothing either way and needs no copy.
  char terminated[32];
  if (name.size() >= sizeof terminated || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty()) std::memcpy(terminated, name.data(), name.size());
  terminated[name.size()] = '\0';
  return pixel_format_by_id(qe_get_pix_fmt(terminated));
}

/** pixel_formats() returns every format of the table in identifier order, 0
 * first, as a random-access range of qe::PixelFormat. */
[[nodiscard]] inline auto pixel_formats() noexcept {
  return detail::DecodedRange<QePixelFormatDescriptor, &PixelFormat::of>(qe_pix_fmt_descriptors);
}

}  // namespace qe

#endif  // QEUTIL_PIXEL_FORMAT_HPP
