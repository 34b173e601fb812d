// CRC models as the CRC catalogues write them (width, polynomial in normal
// form without its top bit, initial and final register values, reflection),
// and their evaluation through the library's table and running value.
#ifndef QEUTIL_TOOLS_CRC_CATALOGUE_H
#define QEUTIL_TOOLS_CRC_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qetool {

struct CrcParameters {
  int width;
  std::uint32_t poly;  // normal form, the x^width term left out
  std::uint32_t init;  // the conventional register before the first byte
  bool reflected;      // input and output reflected alike
  std::uint32_t xorout;
};

struct CrcModel {
  const char* name;
  CrcParameters parameters;
  std::uint32_t check;  // the published CRC of "123456789"
  const char* aliases;  // comma-separated, possibly empty
};

// The built-in models: the common CRCs of widths 8 to 32 whose input and
// output reflection agree, which the library's CRC covers.
std::span<const CrcModel> crc_catalogue();

// The model called `name` or one of its aliases, ignoring case; null if none.
const CrcModel* find_crc_model(std::string_view name);

// Why `parameters` cannot be computed, or an empty string when they can.
std::string crc_parameters_problem(const CrcParameters& parameters);

// One CRC computation: the catalogue's parameters turned into the library's
// polynomial, four-table context and running value, and back.
class CrcComputation {
 public:
  // `parameters` must be free of problems (see crc_parameters_problem).
  explicit CrcComputation(const CrcParameters& parameters);

  void update(const std::uint8_t* data, std::size_t size);
  // The CRC of the bytes so far, as the catalogues state check values.
  std::uint32_t value() const;
  // Starts over with the initial value.
  void restart();
  int hex_digits() const { return (parameters_.width + 3) / 4; }

 private:
  CrcParameters parameters_;
  std::vector<std::uint32_t> table_;
  std::uint32_t running_ = 0;
};

// The bits of the low `width` bits of `value` in reverse order.
std::uint32_t reflect_bits(std::uint32_t value, int width);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_CRC_CATALOGUE_H
