// Looks up the input, read as a NUL-terminated name of at most 400 bytes (it
// ends at the first NUL byte), with qe_get_pix_fmt, and traps when the result
// differs from a plain model of the lookup: the two aliases, a scan for the
// exact name, then a scan for the name with "le" appended, cut to 31
// characters. The sanitizers watch the lookup's 32-byte buffer. The whole
// input, NUL bytes included, is also looked up through the C++ view, which
// takes a name with its length: one with a NUL inside is no name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qeutil/pixel_format.h"
#include "qeutil/pixel_format.hpp"

namespace {

constexpr std::size_t kLongestName = 400;

QePixelFormat scan(const std::string& name) {
  for (QePixelFormat id = 0; id < QE_PIX_FMT_COUNT; id++) {
    const char* entry = qe_pix_fmt_descriptors[id].format_name;
    if (entry != nullptr && name == entry) return id;
  }
  return QE_PIX_FMT_NONE;
}

QePixelFormat model_lookup(std::string name) {
  if (name == "rgb32") {
    name = "bgra";
  } else if (name == "bgr32") {
    name = "rgba";
  }
  const QePixelFormat exact = scan(name);
  if (exact != QE_PIX_FMT_NONE) return exact;
  return scan((name + "le").substr(0, 31));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestName) size = kLongestName;
  // A copy of its own length, so reading past the terminator is caught.
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string terminated = name.substr(0, name.find('\0'));
  auto* copy = new char[terminated.size() + 1];
  terminated.copy(copy, terminated.size());
  copy[terminated.size()] = '\0';
  const QePixelFormat got = qe_get_pix_fmt(copy);
  delete[] copy;
  if (got != model_lookup(terminated)) __builtin_trap();

  // A view of exactly the input's bytes, in a block of its own.
  auto* exact = new char[name.size()];
  name.copy(exact, name.size());
  const std::optional<qe::PixelFormat> format = qe::pixel_format(std::string_view(exact, name.size()));
  delete[] exact;
  const QePixelFormat want = name.find('\0') != std::string::npos ? QE_PIX_FMT_NONE : model_lookup(name);
  if ((format ? format->id() : QE_PIX_FMT_NONE) != want) __builtin_trap();
  return 0;
}
