/*
 * Finds CRC models by name or alias, and computes a CRC by translating its parameters into the
 * library's form and the result back. The constructor builds the table once; restart() loads the
 * initial value, update() advances the running value, and value() converts a copy of it, so more
 * data may follow a reading. Parameters have to pass crc_parameters_problem() first, because the
 * shifts here rely on a width from 8 to 32.
 */
#include "crc_catalogue.h"

#include <strings.h>

#include "qeutil/checksum.h"

namespace qetool {
namespace {

// Copied from the catalogue's entries; the tests compare each line with it.
constexpr CrcModel kModels[] = {
    {"CRC-8/SMBUS", {8, 0x07, 0x00, false, 0x00}, 0xf4, "CRC-8"},
    {"CRC-16/ARC", {16, 0x8005, 0x0000, true, 0x0000}, 0xbb3d, "ARC,CRC-16,CRC-16/LHA,CRC-IBM"},
    {"CRC-16/IBM-3740", {16, 0x1021, 0xffff, false, 0x0000}, 0x29b1, "CRC-16/AUTOSAR,CRC-16/CCITT-FALSE"},
    {"CRC-16/KERMIT",
     {16, 0x1021, 0x0000, true, 0x0000},
     0x2189,
     "CRC-16/BLUETOOTH,CRC-16/CCITT,CRC-16/CCITT-TRUE,CRC-16/V-41-LSB,CRC-CCITT,KERMIT"},
    {"CRC-16/XMODEM",
     {16, 0x1021, 0x0000, false, 0x0000},
     0x31c3,
     "CRC-16/ACORN,CRC-16/LTE,CRC-16/V-41-MSB,XMODEM,ZMODEM"},
    {"CRC-24/OPENPGP", {24, 0x864cfb, 0xb704ce, false, 0x000000}, 0x21cf02, "CRC-24"},
    {"CRC-32/BZIP2",
     {32, 0x04c11db7, 0xffffffff, false, 0xffffffff},
     0xfc891918,
     "CRC-32/AAL5,CRC-32/DECT-B,B-CRC-32"},
    {"CRC-32/ISCSI",
     {32, 0x1edc6f41, 0xffffffff, true, 0xffffffff},
     0xe3069283,
     "CRC-32/BASE91-C,CRC-32/CASTAGNOLI,CRC-32/INTERLAKEN,CRC-32C,CRC-32/NVME"},
    {"CRC-32/ISO-HDLC",
     {32, 0x04c11db7, 0xffffffff, true, 0xffffffff},
     0xcbf43926,
     "CRC-32,CRC-32/ADCCP,CRC-32/V-42,CRC-32/XZ,PKZIP"},
    {"CRC-32/MPEG-2", {32, 0x04c11db7, 0xffffffff, false, 0x00000000}, 0x0376e6e7, ""},
};

// Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined. A width of 24
// gives 0xFFFFFF.
constexpr std::uint32_t width_mask(int width) {
  return width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
}

// Reverses the byte order: 0x12345678 becomes 0x78563412. Applying it twice gives the value back,
// which value() relies on.
constexpr std::uint32_t byteswap32(std::uint32_t v) {
  return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// The equal sizes keep a mere prefix from matching and keep strncasecmp inside both views, which
// need not end in NUL.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool has_alias(const CrcModel& model, std::string_view name) {
  std::string_view aliases = model.aliases;
  while (!aliases.empty()) {
    std::size_t comma = aliases.find(',');
    if (same_name(aliases.substr(0, comma), name)) return true;
    // After the last alias the loop must stop here: npos + 1 wraps to 0, so nothing would be
    // removed and the loop would not end.
    if (comma == std::string_view::npos) break;
    aliases.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::span<const CrcModel> crc_catalogue() { return kModels; }

const CrcModel* find_crc_model(std::string_view name) {
  for (const CrcModel& model : kModels) {
    // The pointer goes into the static table, so it stays valid and the caller does not free it.
    if (same_name(model.name, name) || has_alias(model, name)) return &model;
  }
  return nullptr;
}

std::string crc_parameters_problem(const CrcParameters& p) {
  // The width comes first because width_mask() is defined just for widths it can shift by.
  if (p.width < 8 || p.width > 32) return "the width must be 8 to 32 bits";
  std::uint32_t mask = width_mask(p.width);
  if ((p.poly & ~mask) != 0) return "the polynomial has bits above the width (leave out the top term)";
  if ((p.init & ~mask) != 0) return "the initial value has bits above the width";
  if ((p.xorout & ~mask) != 0) return "the final XOR value has bits above the width";
  return {};
}

std::uint32_t reflect_bits(std::uint32_t value, int width) {
  std::uint32_t out = 0;
  // Bit i moves to bit width - 1 - i: 0x1021 at width 16 becomes 0x8408.
  for (int i = 0; i < width; ++i) out |= ((value >> i) & 1u) << (width - 1 - i);
  return out;
}

// The library keeps a reflected CRC's register as it is and its polynomial
// reflected; a CRC that shifts towards the top is kept at the top of 32 bits
// and byte-reversed, so that one table rule serves both orders.
CrcComputation::CrcComputation(const CrcParameters& parameters) : parameters_(parameters), table_(1024) {
  std::uint32_t poly =
      parameters.reflected ? reflect_bits(parameters.poly, parameters.width) : parameters.poly;
  qe_crc_init(table_.data(), parameters.reflected ? 1 : 0, parameters.width, poly,
              static_cast<int>(table_.size() * sizeof(std::uint32_t)));
  restart();
}

void CrcComputation::restart() {
  const CrcParameters& p = parameters_;
  if (p.reflected) {
    running_ = reflect_bits(p.init, p.width);
  } else {
    // For width 24, an initial value of 0xb704ce moves up to 0xb704ce00 and is then byte-reversed
    // to 0x00ce04b7.
    running_ = byteswap32(p.init << (32 - p.width));
  }
}

void CrcComputation::update(const std::uint8_t* data, std::size_t size) {
  running_ = qe_crc(table_.data(), running_, data, size);
}

std::uint32_t CrcComputation::value() const {
  const CrcParameters& p = parameters_;
  // Undoes the steps of restart() in reverse order: swap the bytes back, then shift down. A
  // reflected register needs neither.
  std::uint32_t reg = p.reflected ? running_ : byteswap32(running_) >> (32 - p.width);
  return (reg ^ p.xorout) & width_mask(p.width);
}

}  // namespace qetool
