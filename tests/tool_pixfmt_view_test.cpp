// pixfmt view against a model of its own. Each frame is packed byte by byte
// from known samples, as its format lays them out, with junk in every bit that
// no sample owns; the colours the samples mean are computed here: YUV in
// exact fractions, from the luma weights of red and blue that BT.601 and
// BT.709 publish, through the inverse of the matrix that defines Y', Pb and
// Pr (Gauss-Jordan elimination), and the rest in plain arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "exact_int128.h"
#include "qeutil/pixel_format.h"
#include "tool_testing.h"

namespace qetool {
int run_pixfmt(Context& context);
}

namespace {

using qe_test::i128;
using qetool_testing::CommandResult;
using qetool_testing::read_file;
using qetool_testing::ScratchDirectory;
using qetool_testing::write_file;

CommandResult pixfmt(std::initializer_list<std::string> words) {
  return qetool_testing::run_command(qetool::run_pixfmt, "pixfmt", words);
}

// --- exact fractions ---------------------------------------------------------

i128 gcd(i128 a, i128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    i128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

struct Fraction {
  i128 num, den;  // in lowest terms, den > 0

  Fraction(i128 n = 0, i128 d = 1) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const i128 g = gcd(n, d);
    num = n / g;
    den = d / g;
  }
};

Fraction operator+(const Fraction& a, const Fraction& b) { return {a.num * b.den + b.num * a.den, a.den * b.den}; }
Fraction operator-(const Fraction& a) { return {-a.num, a.den}; }
Fraction operator-(const Fraction& a, const Fraction& b) { return a + -b; }
Fraction operator*(const Fraction& a, const Fraction& b) { return {a.num * b.num, a.den * b.den}; }
Fraction operator/(const Fraction& a, const Fraction& b) { return {a.num * b.den, a.den * b.num}; }

using Matrix3 = std::array<std::array<Fraction, 3>, 3>;

Matrix3 invert(Matrix3 m) {
  Matrix3 inverse;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) inverse[i][j] = Fraction(i == j ? 1 : 0);
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    while (m[pivot][col].num == 0) ++pivot;
    std::swap(m[pivot], m[col]);
    std::swap(inverse[pivot], inverse[col]);
    const Fraction p = m[col][col];
    for (int j = 0; j < 3; ++j) {
      m[col][j] = m[col][j] / p;
      inverse[col][j] = inverse[col][j] / p;
    }
    for (int row = 0; row < 3; ++row) {
      if (row == col) continue;
      const Fraction f = m[row][col];
      for (int j = 0; j < 3; ++j) {
        m[row][j] = m[row][j] - f * m[col][j];
        inverse[row][j] = inverse[row][j] - f * inverse[col][j];
      }
    }
  }
  return inverse;
}

using Rgb = std::array<std::uint8_t, 3>;

// --- the colours that YUV samples mean ----------------------------------------

struct LumaWeights {
  const char* matrix;  // as --matrix names it
  Fraction red, blue;  // Kr and Kb
};

const LumaWeights kBt601{"bt601", {299, 1000}, {114, 1000}};
const LumaWeights kBt709{"bt709", {2126, 10000}, {722, 10000}};

class YuvModel {
 public:
  YuvModel(const LumaWeights& weights, bool full_range, int luma_depth, int chroma_depth) {
    const Fraction kr = weights.red, kb = weights.blue, kg = Fraction(1) - kr - kb;
    // Y' = Kr R + Kg G + Kb B, Pb = (B - Y') / (2 (1 - Kb)), Pr = (R - Y') / (2 (1 - Kr)).
    const Fraction to_pb = Fraction(1) / (Fraction(2) * (Fraction(1) - kb));
    const Fraction to_pr = Fraction(1) / (Fraction(2) * (Fraction(1) - kr));
    const Matrix3 forward = {{
        {kr, kg, kb},
        {-kr * to_pb, -kg * to_pb, (Fraction(1) - kb) * to_pb},
        {(Fraction(1) - kr) * to_pr, -kg * to_pr, -kb * to_pr},
    }};
    const Matrix3 inverse = invert(forward);
    // Y' = (Y - offset) / scale; Pb and Pr likewise with the chroma's own.
    const i128 l = i128(1) << (luma_depth - 8), c = i128(1) << (chroma_depth - 8);
    if (full_range) {
      offsets_ = {0, i128(1) << (chroma_depth - 1), i128(1) << (chroma_depth - 1)};
      scales_ = {(i128(1) << luma_depth) - 1, (i128(1) << chroma_depth) - 1, (i128(1) << chroma_depth) - 1};
    } else {
      offsets_ = {16 * l, 128 * c, 128 * c};
      scales_ = {219 * l, 224 * c, 224 * c};
    }
    // Each channel as sum_j weight[j] * (sample_j - offset_j) / denominator.
    for (int i = 0; i < 3; ++i) {
      Fraction per_sample[3];
      i128 denominator = 1;
      for (int j = 0; j < 3; ++j) {
        per_sample[j] = inverse[i][j] / Fraction(scales_[j]);
        denominator = denominator / gcd(denominator, per_sample[j].den) * per_sample[j].den;
      }
      for (int j = 0; j < 3; ++j) weights_[i][j] = per_sample[j].num * (denominator / per_sample[j].den);
      denominators_[i] = denominator;
    }
  }

  // 255 times each channel, rounded to the nearest integer (halves up) and
  // clamped to 0..255.
  Rgb operator()(unsigned y, unsigned cb, unsigned cr) const {
    const i128 samples[3] = {i128(y) - offsets_[0], i128(cb) - offsets_[1], i128(cr) - offsets_[2]};
    Rgb out;
    for (int i = 0; i < 3; ++i) {
      i128 sum = 0;
      for (int j = 0; j < 3; ++j) sum += weights_[i][j] * samples[j];
      // floor(255 sum / d + 1/2), for sum >= 0; below 0 the channel is 0
      const i128 rounded = sum < 0 ? i128(0) : (510 * sum + denominators_[i]) / (2 * denominators_[i]);
      out[i] = static_cast<std::uint8_t>(rounded > 255 ? 255 : static_cast<int>(rounded));
    }
    return out;
  }

 private:
  std::array<i128, 3> offsets_, scales_, denominators_;
  std::array<std::array<i128, 3>, 3> weights_;
};

// The definitions of the two ranges, at their ends: black and white with
// neutral chroma, and each model's own inverse of its matrix on the way.
TEST(ToolPixfmtViewModel, NeutralChromaGivesBlackAndWhiteAtTheEndsOfEachRange) {
  for (const LumaWeights* weights : {&kBt601, &kBt709}) {
    SCOPED_TRACE(weights->matrix);
    EXPECT_EQ(YuvModel(*weights, false, 8, 8)(16, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(YuvModel(*weights, false, 8, 8)(235, 128, 128), (Rgb{255, 255, 255}));
    EXPECT_EQ(YuvModel(*weights, false, 16, 16)(16 << 8, 128 << 8, 128 << 8), (Rgb{0, 0, 0}));
    EXPECT_EQ(YuvModel(*weights, false, 16, 16)(235 << 8, 128 << 8, 128 << 8), (Rgb{255, 255, 255}));
    EXPECT_EQ(YuvModel(*weights, true, 8, 8)(0, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(YuvModel(*weights, true, 8, 8)(255, 128, 128), (Rgb{255, 255, 255}));
    // Pr alone moves red and green but not blue; Pb alone blue and green.
    Rgb reddish = YuvModel(*weights, true, 8, 8)(128, 128, 200);
    EXPECT_GT(reddish[0], 128);
    EXPECT_LT(reddish[1], 128);
    EXPECT_EQ(reddish[2], 128);
    Rgb bluish = YuvModel(*weights, true, 8, 8)(128, 200, 128);
    EXPECT_EQ(bluish[0], 128);
    EXPECT_LT(bluish[1], 128);
    EXPECT_GT(bluish[2], 128);
  }
}

// --- frames packed by hand -----------------------------------------------------

// One component's samples, by what they mean: Y, U (Cb), V (Cr), R, G, B, A,
// or P, a palette index.
struct Samples {
  std::uint32_t width = 0, height = 0;
  int depth = 0;
  std::vector<std::uint16_t> values;

  unsigned at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t{y} * width + x]; }
};

struct Picture {
  std::uint32_t width, height;
  std::map<char, Samples> samples;
  std::string palette;  // 256 entries of 4 bytes: blue, green, red, alpha

  const Samples& operator[](char role) const { return samples.at(role); }
};

enum class Meaning { kYuvLimited, kYuvFull, kRgb, kGray, kGrayWhiteZero, kPalette };

enum class Packing {
  kPlanar,       // one plane a component, in the order given
  kSemiPlanar,   // Y, then the two chroma components interleaved in the order given
  kPairs,        // two pixels in four bytes, in the order `pair_order` gives
  kInterleaved,  // a pixel's components one after another, each in whole bytes
  kWord,         // a pixel in one 8-bit or 16-bit word, components from the top bit down
  kBits,         // pixels in fields of bits within bytes, the first pixel in the top bits
};

struct Case {
  const char* format;
  Meaning meaning;
  const char* components;  // role and depth in memory order: "R5G6B5"
  int w_shift, h_shift;    // of U and V
  Packing packing;
  int size;  // bytes a sample (planar, interleaved); bits a word or a pixel
  bool big_endian;
  const char* pair_order = "";
};

std::vector<std::pair<char, int>> components_of(const Case& c) {
  std::vector<std::pair<char, int>> out;
  for (const char* p = c.components; *p != '\0';) {
    const char role = *p++;
    int depth = 0;
    while (*p >= '0' && *p <= '9') depth = depth * 10 + (*p++ - '0');
    out.emplace_back(role, depth);
  }
  return out;
}

// Bytes that no sample owns get these.
class Junk {
 public:
  explicit Junk(unsigned seed) : random_(seed) {}
  unsigned bits(int count) { return static_cast<unsigned>(random_()) & ((1u << count) - 1); }

 private:
  std::mt19937 random_;
};

void put(std::string& out, unsigned value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (big_endian ? bytes - 1 - i : i);
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::string pack(const Case& c, const Picture& picture, Junk& junk) {
  const auto components = components_of(c);
  std::string out;
  const std::uint32_t w = picture.width, h = picture.height;
  switch (c.packing) {
    case Packing::kPlanar:
      for (auto [role, depth] : components) {
        for (std::uint16_t v : picture[role].values) put(out, v, c.size, c.big_endian);
      }
      break;
    case Packing::kSemiPlanar: {
      for (std::uint16_t v : picture['Y'].values) put(out, v, 1, false);
      const Samples& first = picture[components[1].first];
      const Samples& second = picture[components[2].first];
      for (std::size_t i = 0; i < first.values.size(); ++i) {
        put(out, first.values[i], 1, false);
        put(out, second.values[i], 1, false);
      }
      break;
    }
    case Packing::kPairs:
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t pair = 0; pair < (w + 1) / 2; ++pair) {
          int lumas = 0;
          for (const char* role = c.pair_order; *role != '\0'; ++role) {
            const std::uint32_t x = 2 * pair + static_cast<std::uint32_t>(lumas);
            if (*role == 'Y') {
              put(out, x < w ? picture['Y'].at(x, y) : junk.bits(8), 1, false);
              ++lumas;
            } else {
              put(out, picture[*role].at(pair, y), 1, false);
            }
          }
        }
      }
      break;
    case Packing::kInterleaved:
      for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        for (auto [role, depth] : components) put(out, picture[role].values[i], c.size, c.big_endian);
      }
      break;
    case Packing::kWord:
      for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        unsigned word = 0;
        int used = 0;
        for (auto [role, depth] : components) {
          word = word << depth | picture[role].values[i];
          used += depth;
        }
        word |= junk.bits(c.size - used) << used;
        put(out, word, c.size / 8, c.big_endian);
      }
      break;
    case Packing::kBits:
      for (std::uint32_t y = 0; y < h; ++y) {
        std::string line((std::size_t{w} * static_cast<unsigned>(c.size) + 7) / 8, '\0');
        for (char& byte : line) byte = static_cast<char>(junk.bits(8));
        for (std::uint32_t x = 0; x < w; ++x) {
          std::size_t bit = std::size_t{x} * static_cast<unsigned>(c.size);
          for (auto [role, depth] : components) {
            for (int b = depth - 1; b >= 0; --b, ++bit) {
              const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
              auto& byte = reinterpret_cast<unsigned char&>(line[bit / 8]);
              byte = static_cast<unsigned char>((picture[role].at(x, y) >> b & 1) ? byte | mask : byte & ~mask);
            }
          }
        }
        out += line;
      }
      break;
  }
  return out + picture.palette;
}

// --- what the picture should look like -------------------------------------------

// lround is exact here: v * 255 / (2^depth - 1) is never a half.
std::uint8_t to_8_bits(unsigned v, int depth) {
  return static_cast<std::uint8_t>(std::lround(v * 255.0 / ((1u << depth) - 1)));
}

std::string expected_image(const Case& c, const Picture& picture, const LumaWeights& weights) {
  std::string out = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  std::optional<YuvModel> yuv;
  if (c.meaning == Meaning::kYuvLimited || c.meaning == Meaning::kYuvFull) {
    yuv.emplace(weights, c.meaning == Meaning::kYuvFull, picture['Y'].depth, picture['U'].depth);
  }
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      Rgb rgb{};
      switch (c.meaning) {
        case Meaning::kYuvLimited:
        case Meaning::kYuvFull: {
          const std::uint32_t cx = x >> c.w_shift, cy = y >> c.h_shift;
          rgb = (*yuv)(picture['Y'].at(x, y), picture['U'].at(cx, cy), picture['V'].at(cx, cy));
          break;
        }
        case Meaning::kRgb:
          for (int i = 0; i < 3; ++i) {
            const Samples& s = picture["RGB"[i]];
            rgb[static_cast<std::size_t>(i)] = to_8_bits(s.at(x, y), s.depth);
          }
          break;
        case Meaning::kGray:
        case Meaning::kGrayWhiteZero: {
          const Samples& s = picture['Y'];
          std::uint8_t v = to_8_bits(s.at(x, y), s.depth);
          if (c.meaning == Meaning::kGrayWhiteZero) v = static_cast<std::uint8_t>(255 - v);
          rgb = {v, v, v};
          break;
        }
        case Meaning::kPalette: {
          const std::size_t entry = 4 * std::size_t{picture['P'].at(x, y)};
          for (int i = 0; i < 3; ++i)
            rgb[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(picture.palette[entry + 2 - static_cast<std::size_t>(i)]);
          break;
        }
      }
      out.append(reinterpret_cast<const char*>(rgb.data()), 3);
    }
  }
  return out;
}

// "pixel (x, y) is 1 2 3, expected 1 2 4" for the first pixel that differs.
std::string first_difference(const std::string& got, const std::string& expected, std::uint32_t width) {
  std::size_t header = 0;
  for (int i = 0; i < 3; ++i) header = expected.find('\n', header) + 1;
  if (got.size() != expected.size() || got.compare(0, header, expected, 0, header) != 0) {
    return "the header or size differs: " + std::to_string(got.size()) + " bytes, expected " +
           std::to_string(expected.size());
  }
  for (std::size_t i = header; i < got.size(); i += 3) {
    if (got.compare(i, 3, expected, i, 3) == 0) continue;
    const std::size_t pixel = (i - header) / 3;
    auto channels = [](const std::string& s, std::size_t at) {
      return std::to_string(static_cast<unsigned char>(s[at])) + " " +
             std::to_string(static_cast<unsigned char>(s[at + 1])) + " " +
             std::to_string(static_cast<unsigned char>(s[at + 2]));
    };
    return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") is " +
           channels(got, i) + ", expected " + channels(expected, i);
  }
  return "";
}

// Samples of each component: its largest value, then 0, then random ones.
Picture make_picture(const Case& c, std::uint32_t width, std::uint32_t height, std::mt19937& random) {
  Picture picture{width, height, {}, {}};
  for (auto [role, depth] : components_of(c)) {
    const bool chroma = role == 'U' || role == 'V';
    const int ws = chroma ? c.w_shift : 0, hs = chroma ? c.h_shift : 0;
    Samples s{(width + (1u << ws) - 1) >> ws, (height + (1u << hs) - 1) >> hs, depth, {}};
    const unsigned mask = (1u << depth) - 1;
    for (std::size_t k = 0; k < std::size_t{s.width} * s.height; ++k) {
      s.values.push_back(static_cast<std::uint16_t>(k == 0 ? mask : k == 1 ? 0 : random() & mask));
    }
    picture.samples[role] = s;
  }
  // Formats with the palette flag carry a palette; only pal8 reads it.
  const QePixelFormat id = qe_get_pix_fmt(c.format);
  if (id >= 0 && (qe_pix_fmt_descriptors[id].format_flags & QE_PIX_FLAG_PALETTE)) {
    for (int i = 0; i < 1024; ++i) picture.palette += static_cast<char>(random());
  }
  return picture;
}

using M = Meaning;
using P = Packing;

// Every format with a layout but uyyvyy411, whose table entry lets luma and
// chroma samples share bytes, so that no frame of more than 4 pixels a line
// holds them apart (its narrow frames have a test of their own).
const Case kCases[] = {
    {"yuv420p", M::kYuvLimited, "Y8U8V8", 1, 1, P::kPlanar, 1, false},
    {"yuv422p", M::kYuvLimited, "Y8U8V8", 1, 0, P::kPlanar, 1, false},
    {"yuv444p", M::kYuvLimited, "Y8U8V8", 0, 0, P::kPlanar, 1, false},
    {"yuv410p", M::kYuvLimited, "Y8U8V8", 2, 2, P::kPlanar, 1, false},
    {"yuv411p", M::kYuvLimited, "Y8U8V8", 2, 0, P::kPlanar, 1, false},
    {"yuv440p", M::kYuvLimited, "Y8U8V8", 0, 1, P::kPlanar, 1, false},
    {"yuvj420p", M::kYuvFull, "Y8U8V8", 1, 1, P::kPlanar, 1, false},
    {"yuvj422p", M::kYuvFull, "Y8U8V8", 1, 0, P::kPlanar, 1, false},
    {"yuvj444p", M::kYuvFull, "Y8U8V8", 0, 0, P::kPlanar, 1, false},
    {"yuvj440p", M::kYuvFull, "Y8U8V8", 0, 1, P::kPlanar, 1, false},
    {"yuva420p", M::kYuvLimited, "Y8U8V8A8", 1, 1, P::kPlanar, 1, false},
    {"yuv420p16le", M::kYuvLimited, "Y16U16V16", 1, 1, P::kPlanar, 2, false},
    {"yuv420p16be", M::kYuvLimited, "Y16U16V16", 1, 1, P::kPlanar, 2, true},
    {"yuv422p16le", M::kYuvLimited, "Y16U16V16", 1, 0, P::kPlanar, 2, false},
    {"yuv422p16be", M::kYuvLimited, "Y16U16V16", 1, 0, P::kPlanar, 2, true},
    {"yuv444p16le", M::kYuvLimited, "Y16U16V16", 0, 0, P::kPlanar, 2, false},
    {"yuv444p16be", M::kYuvLimited, "Y16U16V16", 0, 0, P::kPlanar, 2, true},
    {"nv12", M::kYuvLimited, "Y8U8V8", 1, 1, P::kSemiPlanar, 1, false},
    {"nv21", M::kYuvLimited, "Y8V8U8", 1, 1, P::kSemiPlanar, 1, false},
    {"yuyv422", M::kYuvLimited, "Y8U8V8", 1, 0, P::kPairs, 1, false, "YUYV"},
    {"uyvy422", M::kYuvLimited, "Y8U8V8", 1, 0, P::kPairs, 1, false, "UYVY"},
    {"gray", M::kGray, "Y8", 0, 0, P::kPlanar, 1, false},
    {"gray16be", M::kGray, "Y16", 0, 0, P::kPlanar, 2, true},
    {"gray16le", M::kGray, "Y16", 0, 0, P::kPlanar, 2, false},
    {"y400a", M::kGray, "Y8A8", 0, 0, P::kInterleaved, 1, false},
    {"monow", M::kGrayWhiteZero, "Y1", 0, 0, P::kBits, 1, false},
    {"monob", M::kGray, "Y1", 0, 0, P::kBits, 1, false},
    {"pal8", M::kPalette, "P8", 0, 0, P::kPlanar, 1, false},
    {"rgb24", M::kRgb, "R8G8B8", 0, 0, P::kInterleaved, 1, false},
    {"bgr24", M::kRgb, "B8G8R8", 0, 0, P::kInterleaved, 1, false},
    {"argb", M::kRgb, "A8R8G8B8", 0, 0, P::kInterleaved, 1, false},
    {"rgba", M::kRgb, "R8G8B8A8", 0, 0, P::kInterleaved, 1, false},
    {"abgr", M::kRgb, "A8B8G8R8", 0, 0, P::kInterleaved, 1, false},
    {"bgra", M::kRgb, "B8G8R8A8", 0, 0, P::kInterleaved, 1, false},
    {"rgb48be", M::kRgb, "R16G16B16", 0, 0, P::kInterleaved, 2, true},
    {"rgb48le", M::kRgb, "R16G16B16", 0, 0, P::kInterleaved, 2, false},
    {"rgb565be", M::kRgb, "R5G6B5", 0, 0, P::kWord, 16, true},
    {"rgb565le", M::kRgb, "R5G6B5", 0, 0, P::kWord, 16, false},
    {"bgr565be", M::kRgb, "B5G6R5", 0, 0, P::kWord, 16, true},
    {"bgr565le", M::kRgb, "B5G6R5", 0, 0, P::kWord, 16, false},
    {"rgb555be", M::kRgb, "R5G5B5", 0, 0, P::kWord, 16, true},
    {"rgb555le", M::kRgb, "R5G5B5", 0, 0, P::kWord, 16, false},
    {"bgr555be", M::kRgb, "B5G5R5", 0, 0, P::kWord, 16, true},
    {"bgr555le", M::kRgb, "B5G5R5", 0, 0, P::kWord, 16, false},
    {"rgb444be", M::kRgb, "R4G4B4", 0, 0, P::kWord, 16, true},
    {"rgb444le", M::kRgb, "R4G4B4", 0, 0, P::kWord, 16, false},
    {"bgr444be", M::kRgb, "B4G4R4", 0, 0, P::kWord, 16, true},
    {"bgr444le", M::kRgb, "B4G4R4", 0, 0, P::kWord, 16, false},
    {"rgb8", M::kRgb, "R2G3B3", 0, 0, P::kWord, 8, false},
    {"bgr8", M::kRgb, "B2G3R3", 0, 0, P::kWord, 8, false},
    {"rgb4_byte", M::kRgb, "R1G2B1", 0, 0, P::kWord, 8, false},
    {"bgr4_byte", M::kRgb, "B1G2R1", 0, 0, P::kWord, 8, false},
    {"rgb4", M::kRgb, "R1G2B1", 0, 0, P::kBits, 4, false},
    {"bgr4", M::kRgb, "B1G2R1", 0, 0, P::kBits, 4, false},
};

bool is_yuv(const Case& c) { return c.meaning == M::kYuvLimited || c.meaning == M::kYuvFull; }

TEST(ToolPixfmtView, EveryFormatShowsTheColoursItsSamplesMean) {
  std::mt19937 random(56);
  Junk junk(78);
  const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1, 1}, {7, 5}, {16, 3}};
  for (const Case& c : kCases) {
    for (auto [width, height] : kSizes) {
      for (const LumaWeights* weights : {&kBt601, &kBt709}) {
        if (!is_yuv(c) && weights != &kBt601) continue;
        SCOPED_TRACE(testing::Message() << c.format << " " << width << "x" << height << " " << weights->matrix);
        ScratchDirectory dir;
        const Picture picture = make_picture(c, width, height, random);
        write_file(dir / "frame.raw", pack(c, picture, junk));
        CommandResult result =
            pixfmt({"view", "--format", c.format, "--size", std::to_string(width) + "x" + std::to_string(height),
                    "--matrix", weights->matrix, dir / "frame.raw", "-o", dir / "out.ppm"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "out.ppm"), expected_image(c, picture, *weights), width), "");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"frame.raw", "out.ppm"}));
      }
    }
  }
}

// uyyvyy411 as its table entry lays it out: pixel x's luma at byte 4x + 1 of
// the line, and the U and V that four pixels share at bytes 0 and 3, the line
// as long as the luma needs. Up to four pixels a line these bytes lie apart.
TEST(ToolPixfmtView, Uyyvyy411ReadsEachSampleWhereItsEntryPutsIt) {
  const Case c{"uyyvyy411", M::kYuvLimited, "Y8U8V8", 2, 0, P::kPlanar, 1, false};
  std::mt19937 random(34);
  Junk junk(12);
  for (std::uint32_t width : {1u, 3u, 4u}) {
    SCOPED_TRACE(width);
    // Lines 0 and 1 hold each component's largest value and 0, the rest random ones.
    const Picture picture = make_picture(c, width, 5, random);
    std::string raw;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      std::string line(std::max<std::size_t>(4 * width, 6), '\0');
      for (char& byte : line) byte = static_cast<char>(junk.bits(8));
      line[0] = static_cast<char>(picture['U'].at(0, y));
      line[3] = static_cast<char>(picture['V'].at(0, y));
      for (std::uint32_t x = 0; x < width; ++x) line[4 * x + 1] = static_cast<char>(picture['Y'].at(x, y));
      raw += line;
    }
    ScratchDirectory dir;
    write_file(dir / "frame.raw", raw);
    CommandResult result =
        pixfmt({"view", "-f", c.format, "-s", std::to_string(width) + "x5", dir / "frame.raw", "-o", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(first_difference(result.out, expected_image(c, picture, kBt601), width), "");
  }
}

// Every luma value against a grid of chroma values in each range and matrix:
// the clamped corners of the YUV cube, and in full range with BT.601 the
// chroma 3 and 253, whose blue is 255 times the matrix's value exactly
// halfway between two integers (1.772 * 125 = 221.5).
TEST(ToolPixfmtView, EveryLumaValueMeetsAGridOfChroma) {
  const Case kGrid[] = {
      {"yuv444p", M::kYuvLimited, "Y8U8V8", 0, 0, P::kPlanar, 1, false},
      {"yuvj444p", M::kYuvFull, "Y8U8V8", 0, 0, P::kPlanar, 1, false},
  };
  std::vector<std::uint16_t> chroma = {3, 128, 253};
  for (std::uint16_t v = 0; v <= 255; v = static_cast<std::uint16_t>(v + 15)) chroma.push_back(v);
  const auto n = static_cast<std::uint32_t>(chroma.size());
  Junk junk(90);
  for (const Case& c : kGrid) {
    for (const LumaWeights* weights : {&kBt601, &kBt709}) {
      SCOPED_TRACE(testing::Message() << c.format << " " << weights->matrix);
      Picture picture{256, n * n, {}, {}};
      for (char role : {'Y', 'U', 'V'}) picture.samples[role] = {256, n * n, 8, {}};
      for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
          picture.samples['Y'].values.push_back(static_cast<std::uint16_t>(x));
          picture.samples['U'].values.push_back(chroma[y % n]);
          picture.samples['V'].values.push_back(chroma[y / n]);
        }
      }
      ScratchDirectory dir;
      write_file(dir / "frame.raw", pack(c, picture, junk));
      CommandResult result = pixfmt({"view", "-f", c.format, "-s", "256x" + std::to_string(n * n), "-m",
                                     weights->matrix, dir / "frame.raw", "-o", "-"});
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(first_difference(result.out, expected_image(c, picture, *weights), 256), "");
    }
  }
}

// At odd sizes every format with a layout gives an image of the frame's size,
// and the hardware surfaces are refused. The frame is allocated to the byte,
// so that the sanitizer builds catch a read beyond it.
TEST(ToolPixfmtView, EveryFormatWithALayoutGivesAnImageOfItsSize) {
  std::mt19937 random(12);
  const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 7}, {9, 2}, {17, 9}, {33, 1}};
  for (int id = 0; id < QE_PIX_FMT_COUNT; ++id) {
    const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
    for (auto [width, height] : kSizes) {
      SCOPED_TRACE(testing::Message() << desc.format_name << " " << width << "x" << height);
      ScratchDirectory dir;
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      write_file(dir / "frame.raw", "");
      CommandResult probe =
          pixfmt({"view", "-f", desc.format_name, "-s", size, dir / "frame.raw", "-o", dir / "o.ppm"});
      ASSERT_EQ(probe.status, 1);
      if (desc.component_count == 0) {
        EXPECT_NE(
            probe.err.find("cannot view " + std::string(desc.format_name) + ": its pixels live in a hardware surface"),
            std::string::npos)
            << probe.err;
        continue;
      }
      // The tool names the size it expects when it is given an empty file.
      unsigned long long expected_size = 0;
      const std::size_t at = probe.err.find("frame takes ");
      ASSERT_NE(at, std::string::npos) << probe.err;
      ASSERT_EQ(std::sscanf(probe.err.c_str() + at, "frame takes %llu", &expected_size), 1);
      std::string raw(expected_size, '\0');
      for (char& b : raw) b = static_cast<char>(random());
      write_file(dir / "frame.raw", raw);
      CommandResult result =
          pixfmt({"view", "-f", desc.format_name, "-s", size, dir / "frame.raw", "-o", dir / "o.ppm"});
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
      const std::string image = read_file(dir / "o.ppm");
      EXPECT_EQ(image.substr(0, header.size()), header);
      EXPECT_EQ(image.size(), header.size() + 3 * std::size_t{width} * height);
    }
  }
}

// The options are parsed afresh on every run in one process, although
// getopt_long keeps its place in globals: a run that stops in the middle of
// its words leaves nothing behind for the next.
TEST(ToolPixfmtView, ParsesEachRunAfresh) {
  ScratchDirectory dir;
  write_file(dir / "frame.raw", std::string("\x10\xeb\x80\x80", 4));
  const std::string expected = "P6\n2 1\n255\n" + std::string(3, '\0') + std::string(3, '\xff');
  struct Run {
    std::vector<std::string> words;
    int status;
    const char* message;
  };
  const Run kRuns[] = {
      {{"view", "-x", "-f", "yuv420p"}, 1, "unknown option '-x'"},
      {{"view", "-f", "yuv420p", "-s", "2x1", dir / "frame.raw", "-o", dir / "a.ppm"}, 0, ""},
      {{"view", "-qf", "yuv420p"}, 1, "unknown option '-q'"},
      // Abbreviated long options, options after the operand, "=" values.
      {{"view", dir / "frame.raw", "--out", dir / "b.ppm", "--form=yuv420p", "--si", "2x1", "--mat=bt601"}, 0, ""},
      {{"view", "--mystery", "-f", "yuv420p"}, 1, "unknown or ambiguous option '--mystery'"},
      {{"view", "-s2x1", "-fyuv420p", "-o" + dir / "c.ppm", "--", dir / "frame.raw"}, 0, ""},
      {{"view", "-f", "yuv420p", "-s", "2x1", dir / "frame.raw", "-o"}, 1, "option '-o' needs a value"},
      {{"view", "-f", "yuv420p", "-s", "2x1", dir / "frame.raw", "--output"}, 1, "option '--output' needs a value"},
      {{"view", "--help=yes"}, 1, "option '--help' takes no value"},
      {{"view", "-f", "yuv420p", "-s", "2x1", "-m", "bt2020", dir / "frame.raw", "-o", dir / "d.ppm"},
       1,
       "--matrix must be bt601 or bt709: 'bt2020'"},
  };
  for (const Run& run : kRuns) {
    std::string joined;
    for (const std::string& word : run.words) joined += word + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> words = run.words;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    testing::internal::CaptureStderr();
    qetool::Context context("pixfmt", argv);
    const int status = qetool::run_pixfmt(context);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, run.status) << err;
    if (run.status != 0) {
      EXPECT_EQ(err, "qeutil: pixfmt: " + std::string(run.message) +
                         "\nTry 'qeutil pixfmt view --help' for more information.\n");
    }
  }
  for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) EXPECT_EQ(read_file(dir / name), expected) << name;
  EXPECT_EQ(dir.names(), (std::set<std::string>{"frame.raw", "a.ppm", "b.ppm", "c.ppm"}));
}

}  // namespace
