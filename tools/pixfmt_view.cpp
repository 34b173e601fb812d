// pixfmt view: a raw frame (laid out as raw_frame.h describes) read whole
// through the library's line access, as extract reads it, and written as one
// 8-bit PPM image in colour.
#include "pixfmt_view.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/pixel_line.h"
#include "io.h"
#include "output_file.h"
#include "qeutil/pixel_format.h"
#include "raw_frame.h"

namespace qetool {
namespace {

// --- what the components of each format mean ------------------------------

enum class Colour : std::uint8_t {
  kYuvLimited,  // luma 16 to 235 and chroma 16 to 240 around 128, times 2^(depth - 8)
  kYuvFull,     // luma and chroma over all the depth's values (the "yuvj" formats)
  kRgb,
  kGray,           // one intensity, 0 black and 2^depth - 1 white
  kGrayWhiteZero,  // the same with 0 white (monow)
  kPalette,        // an index into the frame's palette
};

// A format's colours: `roles` names its components in order (Y luma, U and V
// the blue and red chroma, R, G, B, A alpha, P a palette index), as the
// table's comment in pixel_format.h numbers them: in memory order for RGB.
struct ColourModel {
  std::string_view format;
  Colour colour;
  std::string_view roles;
};

// Every format of the table but the hardware surfaces. "nv21" has the entry
// of "nv12", so its component 1, the first byte of a chroma pair, is V. The
// palette flag of gray and the 8-bit and 4-bit RGB formats stands for a
// palette that only restates their samples, so those read their components.
constexpr ColourModel kColourModels[] = {
    {"yuv420p", Colour::kYuvLimited, "YUV"},
    {"yuyv422", Colour::kYuvLimited, "YUV"},
    {"rgb24", Colour::kRgb, "RGB"},
    {"bgr24", Colour::kRgb, "BGR"},
    {"yuv422p", Colour::kYuvLimited, "YUV"},
    {"yuv444p", Colour::kYuvLimited, "YUV"},
    {"yuv410p", Colour::kYuvLimited, "YUV"},
    {"yuv411p", Colour::kYuvLimited, "YUV"},
    {"gray", Colour::kGray, "Y"},
    {"monow", Colour::kGrayWhiteZero, "Y"},
    {"monob", Colour::kGray, "Y"},
    {"pal8", Colour::kPalette, "P"},
    {"yuvj420p", Colour::kYuvFull, "YUV"},
    {"yuvj422p", Colour::kYuvFull, "YUV"},
    {"yuvj444p", Colour::kYuvFull, "YUV"},
    {"uyvy422", Colour::kYuvLimited, "YUV"},
    {"uyyvyy411", Colour::kYuvLimited, "YUV"},
    {"bgr8", Colour::kRgb, "BGR"},
    {"bgr4", Colour::kRgb, "BGR"},
    {"bgr4_byte", Colour::kRgb, "BGR"},
    {"rgb8", Colour::kRgb, "RGB"},
    {"rgb4", Colour::kRgb, "RGB"},
    {"rgb4_byte", Colour::kRgb, "RGB"},
    {"nv12", Colour::kYuvLimited, "YUV"},
    {"nv21", Colour::kYuvLimited, "YVU"},
    {"argb", Colour::kRgb, "ARGB"},
    {"rgba", Colour::kRgb, "RGBA"},
    {"abgr", Colour::kRgb, "ABGR"},
    {"bgra", Colour::kRgb, "BGRA"},
    {"gray16be", Colour::kGray, "Y"},
    {"gray16le", Colour::kGray, "Y"},
    {"yuv440p", Colour::kYuvLimited, "YUV"},
    {"yuvj440p", Colour::kYuvFull, "YUV"},
    {"yuva420p", Colour::kYuvLimited, "YUVA"},
    {"rgb48be", Colour::kRgb, "RGB"},
    {"rgb48le", Colour::kRgb, "RGB"},
    {"rgb565be", Colour::kRgb, "RGB"},
    {"rgb565le", Colour::kRgb, "RGB"},
    {"rgb555be", Colour::kRgb, "RGB"},
    {"rgb555le", Colour::kRgb, "RGB"},
    {"bgr565be", Colour::kRgb, "BGR"},
    {"bgr565le", Colour::kRgb, "BGR"},
    {"bgr555be", Colour::kRgb, "BGR"},
    {"bgr555le", Colour::kRgb, "BGR"},
    {"yuv420p16le", Colour::kYuvLimited, "YUV"},
    {"yuv420p16be", Colour::kYuvLimited, "YUV"},
    {"yuv422p16le", Colour::kYuvLimited, "YUV"},
    {"yuv422p16be", Colour::kYuvLimited, "YUV"},
    {"yuv444p16le", Colour::kYuvLimited, "YUV"},
    {"yuv444p16be", Colour::kYuvLimited, "YUV"},
    {"rgb444be", Colour::kRgb, "RGB"},
    {"rgb444le", Colour::kRgb, "RGB"},
    {"bgr444be", Colour::kRgb, "BGR"},
    {"bgr444le", Colour::kRgb, "BGR"},
    {"y400a", Colour::kGray, "YA"},
};

const ColourModel* colour_model_of(std::string_view format) {
  for (const ColourModel& model : kColourModels) {
    if (model.format == format) return &model;
  }
  return nullptr;
}

// The roles whose samples make the colour, in the order the conversion takes them.
constexpr std::string_view roles_used(Colour colour) {
  switch (colour) {
    case Colour::kYuvLimited:
    case Colour::kYuvFull: return "YUV";
    case Colour::kRgb: return "RGB";
    case Colour::kPalette: return "P";
    default: return "Y";
  }
}

// Whether each model names at most four components and each role that its
// colour uses exactly once.
constexpr bool models_are_complete() {
  for (const ColourModel& model : kColourModels) {
    if (model.roles.size() > 4) return false;
    for (char role : roles_used(model.colour)) {
      if (std::count(model.roles.begin(), model.roles.end(), role) != 1) return false;
    }
  }
  return true;
}
static_assert(models_are_complete());

// The component that plays `role`, which the model names (see above).
std::size_t component_of(const ColourModel& model, char role) {
  const std::size_t at = model.roles.find(role);
  return at < 4 ? at : 0;
}

// --- exact YUV to RGB --------------------------------------------------------

// A matrix by the luma weights of red and blue that its recommendation
// publishes: Kr = red / denominator and Kb = blue / denominator.
struct Matrix {
  std::string_view name;
  std::int64_t red, blue, denominator;
};

constexpr Matrix kMatrices[] = {
    {"bt601", 299, 114, 1000},
    {"bt709", 2126, 722, 10000},
};

// Y' = (Y - luma_offset) / luma_scale from 0 to 1, and Pb and Pr =
// (C - chroma_offset) / chroma_scale from -1/2 to 1/2.
struct Range {
  std::int64_t luma_offset, luma_scale, chroma_offset, chroma_scale;
};

constexpr Range limited_range(int luma_depth, int chroma_depth) {
  const std::int64_t l = std::int64_t{1} << (luma_depth - 8);
  const std::int64_t c = std::int64_t{1} << (chroma_depth - 8);
  return {16 * l, 219 * l, 128 * c, 224 * c};
}

constexpr Range full_range(int luma_depth, int chroma_depth) {
  return {0, (std::int64_t{1} << luma_depth) - 1, std::int64_t{1} << (chroma_depth - 1),
          (std::int64_t{1} << chroma_depth) - 1};
}

struct Weights {
  std::int64_t luma, cb, cr;
};

// 255 times a colour channel, exactly: (luma * (Y - luma_offset) + cb * (Cb -
// chroma_offset) + cr * (Cr - chroma_offset)) / divisor for each of R, G, B.
struct YuvConversion {
  std::int64_t luma_offset, chroma_offset, divisor;
  std::array<Weights, 3> rgb;
};

// With Kg = 1 - Kr - Kb, R = Y' + 2 (1 - Kr) Pr, B = Y' + 2 (1 - Kb) Pb and
// G = Y' - (2 Kr (1 - Kr) Pr + 2 Kb (1 - Kb) Pb) / Kg; in integers, with
// Kr = a / n, Kb = b / n and Kg = g / n, each channel times g n is below.
// The common factors are taken out, so that 16-bit samples stay in 64 bits.
constexpr YuvConversion make_conversion(const Matrix& m, const Range& r) {
  const std::int64_t n = m.denominator, a = m.red, b = m.blue, g = n - a - b;
  const Weights times_gn[3] = {
      {g * n, 0, 2 * g * (n - a)},
      {g * n, -2 * b * (n - b), -2 * a * (n - a)},
      {g * n, 2 * g * (n - b), 0},
  };
  YuvConversion out{r.luma_offset, r.chroma_offset, g * n * r.luma_scale * r.chroma_scale, {}};
  std::int64_t common = out.divisor;
  for (std::size_t i = 0; i < 3; ++i) {
    const Weights& w = times_gn[i];
    out.rgb[i] = {255 * w.luma * r.chroma_scale, 255 * w.cb * r.luma_scale, 255 * w.cr * r.luma_scale};
    common = std::gcd(common, std::gcd(out.rgb[i].luma, std::gcd(out.rgb[i].cb, out.rgb[i].cr)));
  }
  out.divisor /= common;
  for (Weights& w : out.rgb) w = {w.luma / common, w.cb / common, w.cr / common};
  return out;
}

// Whether twice the largest numerator plus the divisor, and twice the divisor,
// fit in 64 bits for every matrix and range, with luma and chroma of 8 to 16
// bits: to_byte computes both.
constexpr bool every_conversion_fits_in_64_bits() {
  constexpr std::int64_t kLargestSample = 65535;
  auto magnitude = [](std::int64_t v) { return v < 0 ? -v : v; };
  for (const Matrix& m : kMatrices) {
    for (int luma_depth = 8; luma_depth <= 16; ++luma_depth) {
      for (int chroma_depth = 8; chroma_depth <= 16; ++chroma_depth) {
        for (const Range& r : {limited_range(luma_depth, chroma_depth), full_range(luma_depth, chroma_depth)}) {
          const YuvConversion c = make_conversion(m, r);
          if (c.divisor > std::numeric_limits<std::int64_t>::max() / 2) return false;
          for (const Weights& w : c.rgb) {
            const std::int64_t largest = (magnitude(w.luma) + magnitude(w.cb) + magnitude(w.cr)) * kLargestSample;
            if (largest > (std::numeric_limits<std::int64_t>::max() - c.divisor) / 2) return false;
          }
        }
      }
    }
  }
  return true;
}
static_assert(every_conversion_fits_in_64_bits());

// numerator / divisor (divisor > 0) rounded to the nearest integer, halves
// up, and clamped to 0..255.
constexpr std::uint8_t to_byte(std::int64_t numerator, std::int64_t divisor) {
  if (numerator < 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::int64_t>((2 * numerator + divisor) / (2 * divisor), 255));
}

// A sample of `depth` bits on the scale of 0 to 255.
constexpr std::uint8_t scale_to_byte(unsigned sample, int depth) {
  return to_byte(255 * std::int64_t{sample}, (std::int64_t{1} << depth) - 1);
}

// --- the frame in memory -----------------------------------------------------

// A whole raw frame and the planes within it, as the line access takes them.
class Frame {
 public:
  // Takes room for the frame `layout`; false when there is not enough memory.
  bool allocate(const FrameLayout& layout) {
    const std::uint64_t size = layout.bytes();
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return false;
    bytes_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!bytes_) return false;
    size_ = static_cast<std::size_t>(size);
    std::size_t at = 0;
    for (int p = 0; p < layout.plane_count; ++p) {
      const PlaneLayout& plane = layout.planes[static_cast<std::size_t>(p)];
      planes_[static_cast<std::size_t>(p)] = bytes_.get() + at;
      line_sizes_[static_cast<std::size_t>(p)] = static_cast<int>(plane.line_bytes);
      at += static_cast<std::size_t>(plane.bytes());
    }
    return true;
  }

  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  const std::uint8_t* plane(int p) const { return planes_[static_cast<std::size_t>(p)]; }
  const std::uint8_t* const* planes() const { return planes_.data(); }
  const int* line_sizes() const { return line_sizes_.data(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::array<const std::uint8_t*, 4> planes_{};
  std::array<int, 4> line_sizes_{};
};

// --- one line of the image ---------------------------------------------------

// Turns the frame into RGB lines: each component's line is read once, and a
// chroma sample is repeated over the pixels that share it.
class LineConverter {
 public:
  LineConverter(const QePixelFormatDescriptor& desc, const FrameLayout& layout, const ColourModel& model,
                const Matrix& matrix, const Frame& frame)
      : desc_(desc), layout_(layout), colour_(model.colour), frame_(frame) {
    const std::string_view roles = roles_used(colour_);
    for (std::size_t i = 0; i < roles.size(); ++i) {
      const std::size_t c = component_of(model, roles[i]);
      channels_[i] = {c, layout.components[c].depth, {}};
      channels_[i].samples.resize(layout.components[c].width);
    }
    channel_count_ = roles.size();
    if (colour_ == Colour::kYuvLimited || colour_ == Colour::kYuvFull) {
      const int luma_depth = channels_[0].depth, chroma_depth = channels_[1].depth;
      yuv_ = make_conversion(matrix, colour_ == Colour::kYuvFull ? full_range(luma_depth, chroma_depth)
                                                                 : limited_range(luma_depth, chroma_depth));
    }
  }

  // Fills `rgb` with the 3 * width bytes of line `y`.
  void convert(std::uint32_t y, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < channel_count_; ++i) read(channels_[i], y);
    const std::uint32_t width = layout_.components[0].width;
    switch (colour_) {
      case Colour::kYuvLimited:
      case Colour::kYuvFull: {
        const std::uint16_t* luma = channels_[0].samples.data();
        const std::uint16_t* cb = channels_[1].samples.data();
        const std::uint16_t* cr = channels_[2].samples.data();
        const int ws = desc_.chroma_w_shift;
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::int64_t dy = std::int64_t{luma[x]} - yuv_.luma_offset;
          const std::int64_t db = std::int64_t{cb[x >> ws]} - yuv_.chroma_offset;
          const std::int64_t dr = std::int64_t{cr[x >> ws]} - yuv_.chroma_offset;
          for (const Weights& w : yuv_.rgb) *rgb++ = to_byte(w.luma * dy + w.cb * db + w.cr * dr, yuv_.divisor);
        }
        break;
      }
      case Colour::kRgb:
        for (std::uint32_t x = 0; x < width; ++x) {
          for (const Channel& channel : channels_) *rgb++ = scale_to_byte(channel.samples[x], channel.depth);
        }
        break;
      case Colour::kGray:
      case Colour::kGrayWhiteZero: {
        const Channel& luma = channels_[0];
        const unsigned flip = colour_ == Colour::kGrayWhiteZero ? (1u << luma.depth) - 1 : 0;
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint8_t v = scale_to_byte(luma.samples[x] ^ flip, luma.depth);
          *rgb++ = v;
          *rgb++ = v;
          *rgb++ = v;
        }
        break;
      }
      case Colour::kPalette: {
        const std::uint16_t* index = channels_[0].samples.data();
        const std::uint8_t* palette = frame_.plane(layout_.plane_count - 1);
        for (std::uint32_t x = 0; x < width; ++x) {
          // An entry is an "rgb32" colour, whose bytes are those of "bgra";
          // an 8-bit index stays within the 256 entries of the palette plane.
          const std::uint8_t* entry = palette + 4 * std::size_t{index[x]};
          *rgb++ = entry[2];
          *rgb++ = entry[1];
          *rgb++ = entry[0];
        }
        break;
      }
    }
  }

 private:
  // One component that the colour uses, and its samples on the current line.
  struct Channel {
    std::size_t component = 0;
    int depth = 0;
    std::vector<std::uint16_t> samples;
  };

  // Reads the channel's samples on the line that pixel line `y` uses.
  void read(Channel& channel, std::uint32_t y) {
    const bool chroma = channel.component == 1 || channel.component == 2;
    const std::uint32_t line = chroma ? y >> desc_.chroma_h_shift : y;
    qe::internal::read_component_line(channel.samples.data(), frame_.planes(), frame_.line_sizes(), &desc_, 0,
                                      static_cast<int>(line), static_cast<int>(channel.component),
                                      static_cast<int>(channel.samples.size()), 0);
  }

  const QePixelFormatDescriptor& desc_;
  const FrameLayout& layout_;
  Colour colour_;
  const Frame& frame_;
  std::array<Channel, 3> channels_;
  std::size_t channel_count_ = 0;
  YuvConversion yuv_{};
};

// --- the command line --------------------------------------------------------

constexpr Option kOptions[] = {
    {'f', "format", "NAME", "the pixel format of the frame"},
    {'s', "size", "WxH", "its width and height in pixels, 1 to 65536 each"},
    {'m', "matrix", "MATRIX", "bt601 (the default) or bt709: the matrix of the YUV formats"},
    {'o', "output", "OUT.ppm", "the image to write (- for standard output)"},
};

constexpr char kUsage[] = "qeutil pixfmt view --format NAME --size WxH [--matrix bt601|bt709] RAWFILE -o OUT.ppm";

constexpr char kDescription[] =
    "Read one raw frame of the format from RAWFILE (- for standard input), laid out\n"
    "as 'qeutil pixfmt extract --help' describes, and write the whole frame as one\n"
    "8-bit colour PPM image (P6, maxval 255). OUT.ppm is replaced, and standard\n"
    "output (-o -) written, only once the whole frame has been read. Every format\n"
    "with a component layout can be shown; hardware surfaces cannot.\n"
    "\n"
    "YUV formats: a chroma sample is repeated over the pixels that share it, and\n"
    "the BT.601 matrix (or BT.709 with --matrix bt709) gives R, G and B. Samples\n"
    "are limited range (luma 16 to 235, chroma 16 to 240, times 2^(depth - 8) for\n"
    "the 16-bit formats), the yuvj formats full range (0 to 255, chroma centred\n"
    "on 128). nv21 has its V sample first. Each channel is the exact value, 255\n"
    "times the matrix's result, rounded to the nearest integer (halves up) and\n"
    "clamped to 0..255.\n"
    "RGB formats: each sample is scaled from its depth to 8 bits, as\n"
    "v * 255 / (2^depth - 1) rounded to the nearest integer; the colour of each\n"
    "component follows the format's name (rgb565le: red in the top 5 bits).\n"
    "gray, gray16le, gray16be, monob and y400a are one intensity, 0 black, scaled\n"
    "the same way into a grey image; monow's 0 is white.\n"
    "pal8: each index is looked up in the frame's palette, whose entry i is the\n"
    "4 bytes at 4 * i: blue, green, red and alpha, an rgb32 colour as the bgra\n"
    "format stores it. The palette that the other formats with the palette flag\n"
    "carry (gray, bgr8, rgb8, bgr4_byte, rgb4_byte) is not used: their samples\n"
    "are their colours.\n"
    "Alpha (argb, rgba, abgr, bgra, yuva420p, y400a) is ignored.";

void print_try_help(const Context& context) {
  std::fprintf(stderr, "Try 'qeutil %.*s view --help' for more information.\n", static_cast<int>(context.name().size()),
               context.name().data());
}

int usage_error(const Context& context, std::string_view message) {
  context.error(message);
  print_try_help(context);
  return kExitFailure;
}

// A name for a message: quoted as quoted() quotes, or else in plain quotes.
std::string shown(std::string_view name) {
  std::string text = quoted(name);
  return text == name ? "'" + text + "'" : text;
}

constexpr int kHelpOption = 0x100;  // --help has no short name

struct ViewRequest {
  std::optional<std::string_view> format, size;
  std::string_view output;  // empty when -o was not given, which is refused as an empty name is
  std::string_view matrix = "bt601";
  std::vector<std::string_view> operands;
  bool help = false;
};

// Why getopt_long stopped with `result` at the option before argv[optind]. A
// long option's error moves past its word; a short one's names the option in
// optopt, and the word may still be ahead.
std::string option_problem(int result, char* const* argv) {
  const std::string_view word = argv[optind - 1];
  const bool long_option =
      (result == ':' && word.starts_with("--")) || (result == '?' && (optopt == 0 || optopt == kHelpOption));
  std::string name = "-";
  if (long_option) {
    name = std::string(word.substr(0, word.find('=')));
  } else {
    name += static_cast<char>(optopt);
  }
  if (result == ':') return "option '" + name + "' needs a value";
  if (!long_option) return "unknown option '" + name + "'";
  return optopt == kHelpOption ? "option '--help' takes no value" : "unknown or ambiguous option '" + name + "'";
}

// Reads `words`, those after "view", as GNU tools read them: options and
// operands in any order, long options abbreviated, "--" ending the options.
// Returns an empty string or the problem.
std::string parse_request(std::span<char* const> words, ViewRequest& out) {
  std::vector<char*> argv;
  std::string program = "view";
  argv.push_back(program.data());
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(nullptr);
  std::string short_options = ":";
  std::vector<option> long_options;
  for (const Option& o : kOptions) {
    short_options += o.short_name;
    short_options += ':';
    long_options.push_back({o.long_name, required_argument, nullptr, o.short_name});
  }
  long_options.push_back({"help", no_argument, nullptr, kHelpOption});
  long_options.push_back({nullptr, 0, nullptr, 0});
  // getopt_long keeps its position in globals: 0 starts a new scan.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(argv.size() - 1);
  for (;;) {
    const int result = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (result == -1) break;
    switch (result) {
      case 'f': out.format = optarg; break;
      case 's': out.size = optarg; break;
      case 'm': out.matrix = optarg; break;
      case 'o': out.output = optarg; break;
      case kHelpOption: out.help = true; break;
      default: return option_problem(result, argv.data());
    }
  }
  for (int i = optind; i < argc; ++i) out.operands.push_back(argv[static_cast<std::size_t>(i)]);
  return {};
}

// "WxH" in decimal digits, each side 1 to kMaxFrameSide.
std::optional<std::array<std::uint32_t, 2>> frame_size(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const std::string_view sides[2] = {text.substr(0, x), text.substr(x + 1)};
  std::array<std::uint32_t, 2> size{};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string_view digits = sides[i];
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::errc ec = std::from_chars(digits.data(), digits.data() + digits.size(), size[i]).ec;
    if (ec != std::errc() || size[i] < 1 || size[i] > kMaxFrameSide) return std::nullopt;
  }
  return size;
}

const Matrix* matrix_named(std::string_view name) {
  for (const Matrix& m : kMatrices) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// --- reading and writing -----------------------------------------------------

class View {
 public:
  View(Context& context, const QePixelFormatDescriptor& desc, const FrameLayout& layout, const ColourModel& model,
       const Matrix& matrix)
      : context_(context), desc_(desc), layout_(layout), model_(model), matrix_(matrix) {}

  bool run(std::string_view raw_name, std::string_view output) {
    if (int error = input_.open(raw_name); error != 0) return system_fail(quoted(raw_name), error);
    struct stat info;
    if (::fstat(input_.descriptor(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) != layout_.bytes()) {
      return wrong_size(static_cast<std::uint64_t>(info.st_size), false);
    }
    const bool to_stdout = output == "-";
    OutputFile file;
    if (!to_stdout) {
      if (int error = file.open(std::string(output), OutputFile::Existing::kReplace); error != 0) {
        return system_fail("cannot create " + quoted(output), error);
      }
    }
    if (!read_frame()) return false;
    Writer out(to_stdout ? STDOUT_FILENO : file.descriptor());
    write_image(out);
    int error = out.flush();
    if (to_stdout) return error == 0 || system_fail("write error", error);
    if (error == 0) error = file.commit();
    return error == 0 || system_fail("cannot write " + quoted(output), error);
  }

 private:
  bool read_frame() {
    if (!frame_.allocate(layout_)) {
      context_.error("a " + description() + " frame of " + std::to_string(layout_.bytes()) +
                     " bytes does not fit in memory");
      return false;
    }
    const ssize_t n = input_.read_fully(frame_.data(), frame_.size());
    if (n < 0) return system_fail(input_name(), errno);
    if (static_cast<std::size_t>(n) < frame_.size()) return wrong_size(static_cast<std::uint64_t>(n), false);
    // A pipe may hold more than the frame; a regular file was measured before.
    std::uint8_t extra;
    const ssize_t more = input_.read(&extra, 1);
    if (more < 0) return system_fail(input_name(), errno);
    return more == 0 || wrong_size(frame_.size(), true);
  }

  void write_image(Writer& out) {
    const std::uint32_t width = layout_.components[0].width, height = layout_.components[0].height;
    char header[64];
    const int size = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    out.write(header, static_cast<std::size_t>(size));
    LineConverter converter(desc_, layout_, model_, matrix_, frame_);
    std::vector<std::uint8_t> line(3 * std::size_t{width});
    for (std::uint32_t y = 0; y < height; ++y) {
      converter.convert(y, line.data());
      out.write(line.data(), line.size());
    }
  }

  // `actual` bytes, or with `more` more than `actual`.
  bool wrong_size(std::uint64_t actual, bool more) {
    const std::string planes = layout_.plane_count > 1 ? " (planes of " + layout_.plane_sizes() + ")" : "";
    context_.error(input_name() + " holds " + (more ? "more than " : "") + std::to_string(actual) + " bytes, but a " +
                   description() + " frame takes " + std::to_string(layout_.bytes()) + " bytes" + planes);
    return false;
  }

  std::string description() const {
    return std::to_string(layout_.components[0].width) + "x" + std::to_string(layout_.components[0].height) + " " +
           desc_.format_name;
  }

  std::string input_name() const { return input_.name() == "-" ? "standard input" : quoted(input_.name()); }

  bool system_fail(const std::string& what, int error) {
    context_.system_error(what, error);
    return false;
  }

  Context& context_;
  const QePixelFormatDescriptor& desc_;
  const FrameLayout& layout_;
  const ColourModel& model_;
  const Matrix& matrix_;
  Input input_;
  Frame frame_;
};

}  // namespace

int run_pixfmt_view(Context& context) {
  ViewRequest request;
  if (std::string problem = parse_request(context.words().subspan(1), request); !problem.empty()) {
    return usage_error(context, problem);
  }
  if (request.help) {
    const std::string help = format_help(kUsage, kDescription, kOptions);
    if (std::fwrite(help.data(), 1, help.size(), stdout) != help.size() || std::fflush(stdout) != 0) {
      context.system_error("write error", errno);
      return kExitFailure;
    }
    return kExitSuccess;
  }
  if (request.operands.size() != 1) {
    return usage_error(context, request.operands.empty() ? "view needs a RAWFILE" : "view reads one RAWFILE");
  }
  if (!request.format || !request.size) return usage_error(context, "view needs --format and --size");
  if (request.output.empty()) return usage_error(context, "view needs -o OUT.ppm");
  const Matrix* matrix = matrix_named(request.matrix);
  if (matrix == nullptr) return usage_error(context, "--matrix must be bt601 or bt709: " + shown(request.matrix));
  const QePixelFormat id = qe_get_pix_fmt(std::string(*request.format).c_str());
  if (id < 0 || id >= QE_PIX_FMT_COUNT) {
    context.error("unknown pixel format " + shown(*request.format) + " ('qeutil pixfmt' lists them)");
    return kExitFailure;
  }
  const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
  const std::optional<std::array<std::uint32_t, 2>> size = frame_size(*request.size);
  if (!size) {
    return usage_error(context, "--size must be WxH with W and H from 1 to 65536: " + shown(*request.size));
  }
  FrameLayout layout;
  if (std::string why = frame_layout(desc, (*size)[0], (*size)[1], layout); !why.empty()) {
    context.error("cannot view " + std::string(desc.format_name) + ": " + why);
    return kExitFailure;
  }
  const ColourModel* model = colour_model_of(desc.format_name);
  if (model == nullptr) {
    context.error("cannot view " + std::string(desc.format_name) + ": its components have no known colours");
    return kExitFailure;
  }
  View view(context, desc, layout, *model, *matrix);
  return view.run(request.operands[0], request.output) ? kExitSuccess : kExitFailure;
}

}  // namespace qetool
