// pixfmt: the table rows against the library's table, and extract against
// PGM images built here from known samples, packed into raw frames by hand
// for each format rather than through the library's line access.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qeutil/pixel_format.h"
#include "tool_testing.h"

namespace qetool {
int run_pixfmt(Context& context);
}

namespace {

using qetool_testing::CommandResult;
using qetool_testing::read_file;
using qetool_testing::ScratchDirectory;
using qetool_testing::write_file;

CommandResult pixfmt(std::initializer_list<std::string> words) {
  return qetool_testing::run_command(qetool::run_pixfmt, "pixfmt", words);
}

TEST(ToolPixfmt, TableHasOneRowPerFormatAsTheLibraryDescribesIt) {
  CommandResult result = pixfmt({});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "id  name         components  bits/pixel  subsampling  flags");
  const std::pair<unsigned, const char*> kFlagNames[] = {
      {QE_PIX_FLAG_BIG_ENDIAN, "big-endian"},
      {QE_PIX_FLAG_PALETTE, "palette"},
      {QE_PIX_FLAG_BIT_PACKED, "bit-packed"},
      {QE_PIX_FLAG_HW_SURFACE, "hw-surface"},
  };
  int id = 0;
  for (; std::getline(lines, line); ++id) {
    SCOPED_TRACE(line);
    ASSERT_LT(id, QE_PIX_FMT_COUNT);
    const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
    std::istringstream row(line);
    int shown_id = -1, components = -1, bits = -1;
    std::string name, sampling, flags;
    row >> shown_id >> name >> components >> bits >> sampling >> flags;
    EXPECT_EQ(shown_id, id);
    EXPECT_EQ(name, desc.format_name);
    EXPECT_EQ(components, desc.component_count);
    EXPECT_EQ(bits, qe_get_bits_per_pixel(&desc));
    EXPECT_EQ(sampling, std::to_string(1 << desc.chroma_w_shift) + "x" + std::to_string(1 << desc.chroma_h_shift));
    unsigned shown_flags = 0;
    for (const auto& [flag, flag_name] : kFlagNames) {
      if (flags.find(flag_name) != std::string::npos) shown_flags |= flag;
    }
    EXPECT_EQ(shown_flags, desc.format_flags);
    EXPECT_EQ(flags == "-", desc.format_flags == 0);
  }
  EXPECT_EQ(id, QE_PIX_FMT_COUNT);
}

// --- extract ---------------------------------------------------------------

// One component's samples, line by line.
struct Samples {
  std::uint32_t width, height;
  int depth;
  std::vector<std::uint16_t> values;

  unsigned at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t{y} * width + x]; }
};

using Components = std::vector<Samples>;

void put16be(std::string& out, unsigned v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

// The PGM image of one component, as a viewer reads it.
std::string pgm(const Samples& s) {
  std::string out = "P5\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n" +
                    std::to_string((1u << s.depth) - 1) + "\n";
  for (std::uint16_t v : s.values) {
    if (s.depth > 8) {
      put16be(out, v);
    } else {
      out += static_cast<char>(v);
    }
  }
  return out;
}

// The packers: each lays out the samples of its format's components in a raw
// frame, the way the format is defined, byte by byte.

std::string planar8(const Components& c) {
  std::string out;
  for (const Samples& s : c) {
    for (std::uint16_t v : s.values) out += static_cast<char>(v);
  }
  return out;
}

std::string nv12(const Components& c) {
  std::string out = planar8({c[0]});
  for (std::uint32_t y = 0; y < c[1].height; ++y) {
    for (std::uint32_t x = 0; x < c[1].width; ++x) {
      out += static_cast<char>(c[1].at(x, y));
      out += static_cast<char>(c[2].at(x, y));
    }
  }
  return out;
}

// Pixels of whole bytes, one component after another.
std::string interleaved8(const Components& c) {
  std::string out;
  for (std::size_t i = 0; i < c[0].values.size(); ++i) {
    for (const Samples& s : c) out += static_cast<char>(s.values[i]);
  }
  return out;
}

unsigned rgb565_word(const Components& c, std::size_t i) {
  return unsigned{c[0].values[i]} << 11 | unsigned{c[1].values[i]} << 5 | c[2].values[i];
}

std::string rgb565le(const Components& c) {
  std::string out;
  for (std::size_t i = 0; i < c[0].values.size(); ++i) {
    unsigned w = rgb565_word(c, i);
    out += static_cast<char>(w & 0xFF);
    out += static_cast<char>(w >> 8);
  }
  return out;
}

std::string rgb565be(const Components& c) {
  std::string out;
  for (std::size_t i = 0; i < c[0].values.size(); ++i) put16be(out, rgb565_word(c, i));
  return out;
}

// Pixels of 16-bit big-endian words, one a component (rgb48be, gray16be).
std::string interleaved16be(const Components& c) {
  std::string out;
  for (std::size_t i = 0; i < c[0].values.size(); ++i) {
    for (const Samples& s : c) put16be(out, s.values[i]);
  }
  return out;
}

// One bit a pixel, the first pixel in the top bit; each line starts a byte.
std::string monow(const Components& c) {
  const Samples& s = c[0];
  std::string out;
  for (std::uint32_t y = 0; y < s.height; ++y) {
    std::string line((s.width + 7) / 8, '\0');
    for (std::uint32_t x = 0; x < s.width; ++x) {
      line[x / 8] = static_cast<char>(line[x / 8] | s.at(x, y) << (7 - x % 8));
    }
    out += line;
  }
  return out;
}

// The indices, then a palette that extract must skip, not show.
std::string pal8(const Components& c) {
  std::string out = planar8(c);
  for (int i = 0; i < 1024; ++i) out += static_cast<char>(255 - i % 256);
  return out;
}

// Y0 U Y1 V for each pair of pixels; an odd last pixel leaves its Y1 zero.
std::string yuyv422(const Components& c) {
  std::string out;
  for (std::uint32_t y = 0; y < c[0].height; ++y) {
    for (std::uint32_t pair = 0; pair < c[1].width; ++pair) {
      out += static_cast<char>(c[0].at(2 * pair, y));
      out += static_cast<char>(c[1].at(pair, y));
      out += static_cast<char>(2 * pair + 1 < c[0].width ? c[0].at(2 * pair + 1, y) : 0);
      out += static_cast<char>(c[2].at(pair, y));
    }
  }
  return out;
}

// A nibble a pixel, the first pixel high: 1 bit, 2 bits, 1 bit from the top.
std::string bgr4(const Components& c) {
  std::string out;
  for (std::uint32_t y = 0; y < c[0].height; ++y) {
    std::string line((c[0].width + 1) / 2, '\0');
    for (std::uint32_t x = 0; x < c[0].width; ++x) {
      unsigned nibble = c[0].at(x, y) << 3 | c[1].at(x, y) << 1 | c[2].at(x, y);
      line[x / 2] = static_cast<char>(line[x / 2] | nibble << (x % 2 == 0 ? 4 : 0));
    }
    out += line;
  }
  return out;
}

struct Case {
  const char* format;
  std::uint32_t width, height;
  std::vector<int> depths;
  int chroma_w_shift, chroma_h_shift;
  std::string (*pack)(const Components&);
};

const Case kCases[] = {
    {"yuv420p", 5, 3, {8, 8, 8}, 1, 1, planar8},
    {"nv12", 5, 3, {8, 8, 8}, 1, 1, nv12},
    {"rgb24", 3, 2, {8, 8, 8}, 0, 0, interleaved8},
    {"argb", 2, 3, {8, 8, 8, 8}, 0, 0, interleaved8},
    {"rgb565le", 3, 2, {5, 6, 5}, 0, 0, rgb565le},
    {"rgb565be", 3, 2, {5, 6, 5}, 0, 0, rgb565be},
    {"rgb48be", 3, 2, {16, 16, 16}, 0, 0, interleaved16be},
    {"gray16be", 3, 2, {16}, 0, 0, interleaved16be},
    {"monow", 11, 3, {1}, 0, 0, monow},
    {"pal8", 3, 2, {8}, 0, 0, pal8},
    {"yuyv422", 5, 2, {8, 8, 8}, 1, 0, yuyv422},
    {"bgr4", 5, 2, {1, 2, 1}, 0, 0, bgr4},
};

// Samples of every value range: the largest value first, then 0, then random.
Components make_samples(const Case& c, std::mt19937& random) {
  Components out;
  for (std::size_t i = 0; i < c.depths.size(); ++i) {
    const bool chroma = i == 1 || i == 2;
    const int ws = chroma ? c.chroma_w_shift : 0;
    const int hs = chroma ? c.chroma_h_shift : 0;
    Samples s{(c.width + (1u << ws) - 1) >> ws, (c.height + (1u << hs) - 1) >> hs, c.depths[i], {}};
    const unsigned mask = (1u << s.depth) - 1;
    for (std::size_t k = 0; k < std::size_t{s.width} * s.height; ++k) {
      unsigned v = k == 0 ? mask : k == 1 ? 0 : static_cast<unsigned>(random()) & mask;
      s.values.push_back(static_cast<std::uint16_t>(v));
    }
    out.push_back(s);
  }
  return out;
}

TEST(ToolPixfmt, ExtractWritesTheImagesOfEveryComponent) {
  std::mt19937 random(12);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    Components samples = make_samples(c, random);
    write_file(dir / "frame.raw", c.pack(samples));
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    CommandResult result =
        pixfmt({"extract", "--format", c.format, "--size", size, dir / "frame.raw", "-o", dir / "out.pgm"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    std::set<std::string> expected_names = {"frame.raw"};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      std::string name = samples.size() == 1 ? "out.pgm" : "out.c" + std::to_string(i) + ".pgm";
      expected_names.insert(name);
      EXPECT_EQ(read_file(dir / name), pgm(samples[i])) << name;
    }
    EXPECT_EQ(dir.names(), expected_names);

    // One component alone goes under the name given.
    const std::size_t last = samples.size() - 1;
    result = pixfmt({"extract", "-f", c.format, "-s", size, "-c", std::to_string(last), dir / "frame.raw", "-o",
                     dir / "one.pgm"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "one.pgm"), pgm(samples[last]));
    expected_names.insert("one.pgm");
    EXPECT_EQ(dir.names(), expected_names);
  }
}

// Every format with a layout, at sizes that leave partial chroma samples and
// partial bytes: the tool accepts a file of exactly the size it names and
// writes images of the components' sizes. The line buffers are allocated to
// the byte, so that the sanitizer builds catch a read beyond a line.
TEST(ToolPixfmt, ExtractReadsEveryFormatAtOddSizes) {
  std::mt19937 random(34);
  const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1, 1}, {2, 3}, {8, 2}, {7, 5}, {17, 9}};
  for (int id = 0; id < QE_PIX_FMT_COUNT; ++id) {
    const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
    if (desc.component_count == 0) continue;
    for (auto [width, height] : kSizes) {
      SCOPED_TRACE(testing::Message() << desc.format_name << " " << width << "x" << height);
      ScratchDirectory dir;
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      // The tool names the size it expects when it is given an empty file.
      write_file(dir / "frame.raw", "");
      CommandResult probe =
          pixfmt({"extract", "-f", desc.format_name, "-s", size, dir / "frame.raw", "-o", dir / "o.pgm"});
      ASSERT_EQ(probe.status, 1);
      unsigned long long expected_size = 0;
      std::size_t at = probe.err.find("frame takes ");
      ASSERT_NE(at, std::string::npos) << probe.err;
      ASSERT_EQ(std::sscanf(probe.err.c_str() + at, "frame takes %llu", &expected_size), 1);
      std::string raw(expected_size, '\0');
      for (char& b : raw) b = static_cast<char>(random());
      write_file(dir / "frame.raw", raw);

      CommandResult result =
          pixfmt({"extract", "-f", desc.format_name, "-s", size, dir / "frame.raw", "-o", dir / "o.pgm"});
      ASSERT_EQ(result.status, 0) << result.err;
      for (int i = 0; i < desc.component_count; ++i) {
        const bool chroma = i == 1 || i == 2;
        const int ws = chroma ? desc.chroma_w_shift : 0, hs = chroma ? desc.chroma_h_shift : 0;
        const std::uint32_t w = (width + (1u << ws) - 1) >> ws, h = (height + (1u << hs) - 1) >> hs;
        const int depth = qe_pix_component_depth(desc.components[i]);
        std::string name = desc.component_count == 1 ? "o.pgm" : "o.c" + std::to_string(i) + ".pgm";
        std::string image = read_file(dir / name);
        std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                             std::to_string((1u << depth) - 1) + "\n";
        EXPECT_EQ(image.substr(0, header.size()), header) << "component " << i;
        EXPECT_EQ(image.size(), header.size() + std::size_t{w} * h * (depth > 8 ? 2 : 1)) << "component " << i;
      }
    }
  }
}

}  // namespace
