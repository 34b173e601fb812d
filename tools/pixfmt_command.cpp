// pixfmt: the pixel format table, one format's components, and the planes of
// a raw frame written out as PGM images through the library's line access.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "internal/pixel_line.h"
#include "io.h"
#include "output_file.h"
#include "pixfmt_view.h"
#include "qeutil/pixel_format.h"
#include "raw_frame.h"

namespace qetool {
namespace {

// The values index kOptions, and args.has() and args.last() are called with them, so both lists
// must keep the same order.
enum OptionIndex : std::size_t { kFormat, kSize, kComponent, kOutput };

constexpr Option kOptions[] = {
    {'f', "format", "NAME", "extract: the pixel format of the frame"},
    {'s', "size", "WxH", "extract: its width and height in pixels, 1 to 65536 each"},
    {'c', "component", "C", "extract: only component C: its number (0 is the first) or letter (Y, U, V, A; R, G, B)"},
    {'o', "output", "OUT.pgm", "extract: the image to write (several: OUT.c0.pgm, ...; - for stdout)"},
};

constexpr char kUsage[] =
    "qeutil pixfmt [NAME]\n"
    "       qeutil pixfmt extract --format NAME --size WxH [--component C] RAWFILE -o OUT.pgm\n"
    "       qeutil pixfmt view --format NAME --size WxH [--matrix bt601|bt709] RAWFILE -o OUT.ppm";

constexpr char kDescription[] =
    "Without NAME, list the pixel formats: identifier, name, number of components,\n"
    "bits per pixel, chroma subsampling (horizontal x vertical) and flags. With NAME\n"
    "(\"rgb32\" and \"bgr32\" are aliases; a name without \"le\" or \"be\" finds the \"le\"\n"
    "format), show where each of the format's components lies.\n"
    "\n"
    "extract reads one raw frame of the format from RAWFILE (- for standard input)\n"
    "and writes each component (or only C) as a PGM image, with maxval 2^depth - 1\n"
    "and 16-bit big-endian samples when the depth is above 8. Samples are written as\n"
    "they are stored: a palette format's indices, monow's bits. With several\n"
    "components the images are OUT.c0.pgm, OUT.c1.pgm, ... (OUT without its .pgm);\n"
    "existing files are replaced, and only once the whole frame has been read.\n"
    "-o - writes a single image to standard output, and a device or a FIFO named\n"
    "as an image is written in place: either gets its image once the whole frame\n"
    "has been read, and nothing if it could not be. C is the component's number or\n"
    "its letter where the format names its components: Y, U, V and A in the YUV\n"
    "formats (Y and A in the gray ones; in nv21, whose chroma pairs start with V,\n"
    "V is component 1), and in the RGB formats the letters of the name, in its\n"
    "order (in bgr24 B is component 0).\n"
    "\n"
    "The raw frame is its planes one after another, plane 0 first. A line of a plane\n"
    "takes exactly the bytes its widest component needs, without padding: the\n"
    "samples of a line times the component's step (in bits, rounded up to whole\n"
    "bytes, in a bit-packed format). Components 1 and 2 have W and H divided by the\n"
    "chroma subsampling, rounded up; a plane has the lines of its tallest component.\n"
    "A format with the palette flag (gray included) carries its 1024-byte palette\n"
    "(256 entries of 4 bytes) after the samples, as plane 1. The file must hold\n"
    "exactly one frame.";

// A name for a message: quoted as quoted() quotes, or else in plain quotes.
std::string shown(std::string_view name) {
  // If quoted() returned the name unchanged it added no quotes, so they are put around it here and
  // the name stands out in the message either way.
  std::string text = quoted(name);
  return text == name ? "'" + text + "'" : text;
}

// Joins the names of the flags that are set with commas, in the order of kFlags, as in
// "big-endian,bit-packed". Bits that are not in the table are passed over. The result is empty
// when nothing matches, and each caller puts its own word there.
std::string flag_names(unsigned flags) {
  static constexpr struct {
    unsigned flag;
    const char* name;
  } kFlags[] = {{QE_PIX_FLAG_BIG_ENDIAN, "big-endian"},
                {QE_PIX_FLAG_PALETTE, "palette"},
                {QE_PIX_FLAG_BIT_PACKED, "bit-packed"},
                {QE_PIX_FLAG_HW_SURFACE, "hw-surface"}};
  std::string text;
  for (const auto& f : kFlags) {
    if ((flags & f.flag) == 0) continue;
    if (!text.empty()) text += ',';
    text += f.name;
  }
  return text;
}

// "2x1": how many pixels share one chroma sample, across and down.
std::string subsampling(const QePixelFormatDescriptor& desc) {
  // Shifts of 1 and 0 give "2x1", shifts of 1 and 1 give "2x2". The mask keeps the shift count
  // below 32, since shifting a 32-bit value by more is undefined.
  return std::to_string(1u << (desc.chroma_w_shift & 31)) + "x" + std::to_string(1u << (desc.chroma_h_shift & 31));
}

int print_table(Context& context) {
  Writer out(1);
  out.write("id  name         components  bits/pixel  subsampling  flags\n");
  // The identifier is also the index into the descriptor table, so the rows come out in the order
  // of the identifiers.
  for (int id = 0; id < QE_PIX_FMT_COUNT; ++id) {
    const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
    std::string flags = flag_names(desc.format_flags);
    char line[128];
    std::snprintf(line, sizeof line, "%2d  %-11s  %10d  %10d  %-11s  %s\n", id, desc.format_name,
                  desc.component_count, qe_get_bits_per_pixel(&desc), subsampling(desc).c_str(),
                  flags.empty() ? "-" : flags.c_str());
    out.write(line);
  }
  return finish_output(context, out);
}

std::optional<QePixelFormat> find_format(Context& context, std::string_view name) {
  // The view need not end in a null character, so the name is copied into a string for the C
  // interface. The range test that follows is what lets callers index qe_pix_fmt_descriptors with
  // the result.
  QePixelFormat id = qe_get_pix_fmt(std::string(name).c_str());
  if (id < 0 || id >= QE_PIX_FMT_COUNT) {
    context.error("unknown pixel format " + shown(name) + " ('qeutil pixfmt' lists them)");
    return std::nullopt;
  }
  return id;
}

int print_format(Context& context, std::string_view name) {
  std::optional<QePixelFormat> id = find_format(context, name);
  if (!id) return kExitFailure;
  const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[*id];
  std::string flags = flag_names(desc.format_flags);
  char line[256];
  // Shows what the user typed when the lookup led to a format of another name, through an alias or
  // a name without its "le".
  std::string as = name == desc.format_name ? "" : " (as " + std::string(name) + ")";
  Writer out(1);
  std::snprintf(line, sizeof line,
                "%s%s: identifier %d, %d component%s, %d bits per pixel\n"
                "chroma subsampling: %s (w shift %d, h shift %d)\nflags: %s\n",
                desc.format_name, as.c_str(), *id, desc.component_count, desc.component_count == 1 ? "" : "s",
                qe_get_bits_per_pixel(&desc),
                subsampling(desc).c_str(), desc.chroma_w_shift, desc.chroma_h_shift,
                flags.empty() ? "none" : flags.c_str());
  out.write(line);
  // The component table would be empty for such a format, so this sentence takes its place and the
  // command still succeeds.
  if (desc.component_count == 0) {
    out.write("no components: the pixels live in a hardware surface\n");
    return finish_output(context, out);
  }
  const bool bits = desc.format_flags & QE_PIX_FLAG_BIT_PACKED;
  // In a bit-packed format the same descriptor fields count bits instead of bytes, so the heading
  // has to say which unit the numbers below it are in.
  out.write(bits ? "component  plane  step  offset  shift  depth   (step and offset in bits; shift unused)\n"
                 : "component  plane  step  offset  shift  depth   (step and offset in bytes)\n");
  // No more than four rows are printed, whatever component_count says.
  for (int i = 0; i < desc.component_count && i < 4; ++i) {
    QePixelComponent c = desc.components[i];
    std::snprintf(line, sizeof line, "%9d  %5d  %4d  %6d  %5d  %5d\n", i, qe_pix_component_plane(c),
                  qe_pix_component_step(c), qe_pix_component_offset(c), qe_pix_component_shift(c),
                  qe_pix_component_depth(c));
    out.write(line);
  }
  return finish_output(context, out);
}

// --- extract ---------------------------------------------------------------

// "WxH" with decimal W and H from 1 to kMaxFrameSide.
bool parse_size(std::string_view text, std::uint32_t& width, std::uint32_t& height) {
  // The text is split at the first x of either case: "640x480" gives 640 and 480. A second x stays
  // in the height part and is refused there as trailing text.
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  auto side = [](std::string_view digits, std::uint32_t& value) {
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    // from_chars reports a number too large for 32 bits as an error instead of wrapping it, and
    // comparing end with the end of the text refuses leftovers as in "480p". When the height is
    // bad the width may already be stored, so neither may be used after a false return.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= kMaxFrameSide;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// One component's image on its way out. A temporary file takes it through a
// buffered writer as the frame is read; standard output, and an output that
// is written in place (a device, a FIFO), get nothing until the whole frame
// has been read, so their image is held here until then.
class ImageOutput {
 public:
  int component = 0;
  std::string name;

  // Opens the output for an image of `size` bytes; returns 0 or the errno value.
  int open(std::uint64_t size) {
    // Whether writer_ is set afterwards decides how every other method works: set, the image
    // streams into the temporary file; unset, it is collected in held_. A file opened in place
    // falls through to the second way together with standard output.
    if (name != "-") {
      if (int error = file_.open(name, OutputFile::Existing::kReplace); error != 0) return error;
      if (!file_.in_place()) {
        writer_.emplace(file_.descriptor());
        return 0;
      }
    }
    // Tested before the cast to size_t, which could cut the number short where size_t has 32 bits.
    // An 8-bit image of 65536x65536 needs 4 GiB, for example, and is refused here when it would
    // have to be held.
    if (size > kMaxHeldImage) return EFBIG;
    // The nothrow form turns a failed allocation into ENOMEM, which is reported like the other
    // errors of open().
    held_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    return held_ ? 0 : ENOMEM;
  }

  void write(const void* data, std::size_t size) {
    if (writer_) {
      writer_->write(data, size);
    } else {
      // The writes together must not exceed the size given to open(). Extraction::run() works that
      // size out as the header plus all rows, and exactly these are written.
      std::memcpy(held_.get() + held_size_, data, size);
      held_size_ += size;
    }
  }

  bool holds() const { return !writer_; }

  // Writes out what is buffered for a temporary file, or the whole image held;
  // returns 0 or the errno value.
  int write_out() {
    // For a temporary file this only empties the buffer, and the image still lacks its final name.
    // For a held image it is the first moment at which a reader sees anything, so it cannot be
    // undone.
    if (writer_) return writer_->flush();
    return write_all(name == "-" ? STDOUT_FILENO : file_.descriptor(), held_.get(), held_size_);
  }

  // Puts a temporary file in place or closes an output written in place;
  // returns 0 or the errno value.
  int commit() { return name == "-" ? 0 : file_.commit(); }

  // Removes a committed image again.
  void revoke() {
    // Standard output was never opened through file_ and an output written in place has no placed
    // name, so neither is unlinked: a device or a FIFO keeps its name.
    if (!file_.placed_name().empty()) ::unlink(file_.placed_name().c_str());
  }

 private:
  // The largest image held in memory, which a 32-bit address space can take.
  static constexpr std::uint64_t kMaxHeldImage = std::uint64_t{1} << 30;

  OutputFile file_;
  std::optional<Writer> writer_;  // declared after file_, so destroyed (and flushed) before it
  std::unique_ptr<std::uint8_t[]> held_;
  // The number of bytes collected so far, which is also where the next write goes.
  std::size_t held_size_ = 0;
};

// Takes one frame from the input to its images in a single pass, so a pipe serves as well as a
// file. Any failure before commit_all() just returns false: the images are members, and destroying
// them removes their temporary files. The context, descriptor and layout are kept by reference and
// must outlive the object.
class Extraction {
 public:
  Extraction(Context& context, const QePixelFormatDescriptor& desc, const FrameLayout& layout,
             std::string description)
      : context_(context), desc_(desc), layout_(layout), description_(std::move(description)) {}

  // Writes the images of `components` (`count` of them) under `names`.
  bool run(std::string_view raw_name, const int* components, const std::string* names, int count) {
    if (int error = input_.open(raw_name); error != 0) return system_fail(quoted(raw_name), error);
    struct stat info;
    // A regular file is measured before any output is opened, so a wrong size creates nothing. The
    // length of a pipe is not known in advance; there read_plane() finds a short frame and
    // at_end() one that is too long.
    if (::fstat(input_.descriptor(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) != layout_.bytes()) {
      return wrong_size(static_cast<std::uint64_t>(info.st_size), false);
    }
    count_ = count;
    // All images are opened before the first line is read, since the input is not read twice and
    // one line can feed several of them.
    for (int i = 0; i < count; ++i) {
      ImageOutput& image = images_[static_cast<std::size_t>(i)];
      image.component = components[i];
      image.name = names[i];
      // The header is built first because its length is part of the size that a held image must
      // have room for.
      const std::string header = pgm_header(layout_.components[static_cast<std::size_t>(image.component)]);
      if (int error = image.open(header.size() + image_bytes(image)); error != 0) {
        const char* what = error == EISDIR || error == EFBIG || error == ENOMEM ? "cannot write " : "cannot create ";
        return system_fail(what + shown_output(image.name), error);
      }
      image.write(header.data(), header.size());
    }
    for (int p = 0; p < layout_.plane_count; ++p) {
      if (!read_plane(p)) return false;
    }
    // Trailing data has to be found before anything is committed, or an input of the wrong size
    // would still leave images behind.
    if (!at_end()) return false;
    return commit_all();
  }

 private:
  static std::string pgm_header(const ComponentImage& c) {
    char header[64];
    // The largest sample of a component is all ones in its depth: 255 for 8 bits, 1023 for 10.
    int size = std::snprintf(header, sizeof header, "P5\n%u %u\n%u\n", c.width, c.height, (1u << c.depth) - 1);
    return std::string(header, static_cast<std::size_t>(size));
  }

  std::uint64_t image_bytes(const ImageOutput& image) const {
    const ComponentImage& c = layout_.components[static_cast<std::size_t>(image.component)];
    // The width is widened first because 65536 * 65536 is 2^32, one more than 32 bits can hold.
    // Above a depth of 8 each sample takes two bytes, so a 4x4 image of depth 10 has 32.
    return std::uint64_t{c.width} * c.height * (c.depth > 8 ? 2 : 1);
  }

  static std::string shown_output(const std::string& name) { return name == "-" ? "standard output" : quoted(name); }

  bool read_plane(int p) {
    const PlaneLayout& plane = layout_.planes[static_cast<std::size_t>(p)];
    // Exactly one line, so that a read beyond it is caught by the sanitizers.
    std::unique_ptr<std::uint8_t[]> line(new std::uint8_t[plane.line_bytes]);
    for (std::uint32_t y = 0; y < plane.lines; ++y) {
      ssize_t n = input_.read_fully(line.get(), plane.line_bytes);
      if (n < 0) return system_fail(input_name(), errno);
      // Counted before the test for a short line, so that the message gives the full number of
      // bytes the input held, the incomplete line included.
      done_ += static_cast<std::uint64_t>(n);
      if (static_cast<std::size_t>(n) < plane.line_bytes) return wrong_size(done_, false);
      for (int i = 0; i < count_; ++i) {
        ImageOutput& image = images_[static_cast<std::size_t>(i)];
        const ComponentImage& c = layout_.components[static_cast<std::size_t>(image.component)];
        // Components that share a plane each take their samples from the same line. A plane has
        // the lines of its tallest component, so a shorter one stops at its own height while the
        // rest is still read. The lines of a palette plane are read and counted but give no
        // samples, which keeps the size check right.
        if (c.plane == p && !plane.palette && y < c.height) write_row(image, c, line.get());
      }
    }
    return true;
  }

  void write_row(ImageOutput& image, const ComponentImage& c, const std::uint8_t* line) {
    samples_.resize(c.width);
    // Every plane pointer leads to the line just read, so the component is found there whichever
    // plane its descriptor names. The line sizes are zero because there is only this one line and
    // nothing to step over.
    const std::uint8_t* const planes[4] = {line, line, line, line};
    const int line_sizes[4] = {0, 0, 0, 0};
    qe::internal::read_component_line(samples_.data(), planes, line_sizes, &desc_, 0, 0, image.component,
                                      static_cast<int>(c.width), 0);
    const bool wide = c.depth > 8;
    row_.resize(std::size_t{c.width} * (wide ? 2 : 1));
    for (std::size_t x = 0; x < c.width; ++x) {
      if (wide) {
        // PGM stores two-byte samples with the high byte first, so 0x0123 is written as 01 23 on
        // any machine. Samples of up to 8 bits fit in the single byte of the other branch.
        row_[2 * x] = static_cast<std::uint8_t>(samples_[x] >> 8);
        row_[2 * x + 1] = static_cast<std::uint8_t>(samples_[x]);
      } else {
        row_[x] = static_cast<std::uint8_t>(samples_[x]);
      }
    }
    image.write(row_.data(), row_.size());
  }

  // A pipe may hold more than the frame; a regular file was measured before.
  bool at_end() {
    // One byte is enough to tell: none means the input ended with the frame, and one means that it
    // holds more.
    std::uint8_t extra;
    ssize_t n = input_.read(&extra, 1);
    if (n < 0) return system_fail(input_name(), errno);
    return n == 0 || wrong_size(done_, true);
  }

  // Every image or none, as far as the system allows: the temporary files
  // are written out first, then the images held, and only then are the
  // files renamed into place.
  bool commit_all() {
    // The first round flushes the temporary files, where a full disk shows while everything can
    // still be dropped. Only the second round sends held images to standard output, a device or a
    // FIFO, from which nothing can be taken back.
    for (bool held : {false, true}) {
      for (int i = 0; i < count_; ++i) {
        ImageOutput& image = images_[static_cast<std::size_t>(i)];
        if (image.holds() != held) continue;
        if (int error = image.write_out(); error != 0) {
          return system_fail(image.name == "-" ? std::string("write error") : "cannot write " + quoted(image.name),
                             error);
        }
      }
    }
    // A later image may fail to get its name after earlier ones got theirs. The failed one
    // discards its own temporary file in commit(), and those not yet reached are dropped when the
    // object is destroyed.
    for (int i = 0; i < count_; ++i) {
      ImageOutput& image = images_[static_cast<std::size_t>(i)];
      if (int error = image.commit(); error != 0) {
        // Those already in place go again.
        for (int j = 0; j < i; ++j) images_[static_cast<std::size_t>(j)].revoke();
        return system_fail("cannot write " + quoted(image.name), error);
      }
    }
    return true;
  }

  // `actual` bytes, or with `more` more than `actual`.
  bool wrong_size(std::uint64_t actual, bool more) {
    // Always returns false, like system_fail(), so that a caller can report and fail in one return
    // statement. A 4x4 yuv420p frame, for example, takes 16 + 4 + 4 = 24 bytes, and the sizes of
    // the planes are added to the message when there are several.
    std::string planes = layout_.plane_count > 1 ? " (planes of " + layout_.plane_sizes() + ")" : "";
    context_.error(input_name() + " holds " + (more ? "more than " : "") + std::to_string(actual) + " bytes, but a " +
                   description_ + " frame takes " + std::to_string(layout_.bytes()) + " bytes" + planes);
    return false;
  }

  std::string input_name() const { return input_.name() == "-" ? "standard input" : quoted(input_.name()); }

  bool system_fail(const std::string& what, int error) {
    context_.system_error(what, error);
    return false;
  }

  Context& context_;
  const QePixelFormatDescriptor& desc_;
  const FrameLayout& layout_;
  std::string description_;  // "4x4 yuv420p"
  Input input_;
  // Only the first count_ entries are in use; the others stay unopened, and destroying them does
  // nothing.
  std::array<ImageOutput, 4> images_;
  int count_ = 0;
  std::uint64_t done_ = 0;  // bytes read
  // This and row_ are members so that their storage is reused from one row to the next.
  std::vector<std::uint16_t> samples_;
  std::vector<std::uint8_t> row_;
};

// A component by its number, or by its letter (in either case) where the
// format names its components.
std::optional<int> parse_component(std::string_view text, const QePixelFormatDescriptor& desc, int count) {
  std::string letters = component_letters(desc);
  if (text.size() == 1 && !letters.empty()) {
    // The position of a letter is the number of its component, so V gives 1 in nv21. The cast to
    // unsigned char is needed because toupper is undefined for negative values. A digit is not
    // among the letters and goes on to be read as a number.
    std::size_t at = letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (at != std::string::npos) return static_cast<int>(at);
  }
  std::optional<std::int64_t> c = parse_int64(text);
  if (!c || *c < 0 || *c >= count) return std::nullopt;
  return static_cast<int>(*c);
}

// " has components 0 to 2 (Y, U, V)": what a message offers instead.
std::string components_of(const QePixelFormatDescriptor& desc, int count) {
  std::string text = count == 1 ? " has only component 0" : " has components 0 to " + std::to_string(count - 1);
  std::string letters = component_letters(desc);
  if (letters.empty()) return text;
  text += " (";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i > 0) text += ", ";
    text += letters[i];
  }
  return text + ")";
}

// OUT.pgm for one component; OUT.c0.pgm, OUT.c1.pgm, ... for several.
std::string image_name(std::string_view output, int component, bool several) {
  if (!several) return std::string(output);
  // With several components "out.pgm" gives "out.c0.pgm" and "out.c1.pgm", and "out" gives the
  // same names. A single image keeps the name exactly as typed, even without .pgm.
  std::string_view base = output.ends_with(".pgm") ? output.substr(0, output.size() - 4) : output;
  return std::string(base) + ".c" + std::to_string(component) + ".pgm";
}

int extract(Context& context, const ParsedArguments& args) {
  // The word "extract" is itself the first operand, so a correct call has two and the file is
  // operands[1].
  if (args.operands.size() != 2) {
    return context.usage_error(args.operands.size() < 2 ? "extract needs a RAWFILE" : "extract reads one RAWFILE");
  }
  if (!args.has(kFormat) || !args.has(kSize)) return context.usage_error("extract needs --format and --size");
  if (args.last(kOutput).empty()) return context.usage_error("extract needs -o OUT.pgm");
  std::optional<QePixelFormat> id = find_format(context, args.last(kFormat));
  if (!id) return kExitFailure;
  const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[*id];
  std::uint32_t width = 0, height = 0;
  if (!parse_size(args.last(kSize), width, height)) {
    return context.usage_error("--size must be WxH with W and H from 1 to 65536: " + shown(args.last(kSize)));
  }
  FrameLayout layout;
  // An empty string means that the layout was filled in; any other text is the reason why the
  // format or size cannot be laid out.
  if (std::string why = frame_layout(desc, width, height, layout); !why.empty()) {
    context.error("cannot extract " + std::string(desc.format_name) + ": " + why);
    return kExitFailure;
  }
  // Four entries, as in names below and images_ in Extraction, so a layout may not have more
  // components than that.
  int components[4];
  int count = 0;
  if (args.has(kComponent)) {
    std::optional<int> c = parse_component(args.last(kComponent), desc, layout.component_count);
    if (!c) {
      context.error("unknown component " + shown(args.last(kComponent)) + ": " + desc.format_name +
                    components_of(desc, layout.component_count));
      return kExitFailure;
    }
    components[count++] = *c;
  } else {
    for (int c = 0; c < layout.component_count; ++c) components[count++] = c;
  }
  // This can be tested only now: a format with a single component may go to standard output
  // without --component.
  if (args.last(kOutput) == "-" && count > 1) {
    return context.usage_error("-o - writes one image: choose it with --component");
  }
  std::string names[4];
  // The suffix depends on how many images are written, not on how many components the format has,
  // so --component 2 writes to OUT.pgm itself.
  for (int i = 0; i < count; ++i) names[i] = image_name(args.last(kOutput), components[i], count > 1);
  std::string description = std::to_string(width) + "x" + std::to_string(height) + " " + desc.format_name;
  Extraction extraction(context, desc, layout, description);
  return extraction.run(args.operands[1], components, names, count) ? kExitSuccess : kExitFailure;
}

}  // namespace

int run_pixfmt(Context& context) {
  // view is looked for before parsing because it takes options of its own, such as --matrix, which
  // kOptions does not list. It must therefore be the first word, whereas extract is found among
  // the operands after parsing and may follow its options.
  if (!context.words().empty() && std::string_view(context.words()[0]) == "view") return run_pixfmt_view(context);
  std::optional<ParsedArguments> parsed = context.parse(kOptions, kUsage, kDescription);
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  if (!args.operands.empty() && args.operands[0] == "extract") return extract(context, args);
  // Past this point the command only lists or describes formats, so an option is reported instead
  // of being ignored without a word.
  if (!args.options.empty()) return context.usage_error("--format, --size, --component and -o go with extract");
  if (args.operands.size() > 1) return context.usage_error("expected at most one NAME");
  return args.operands.empty() ? print_table(context) : print_format(context, args.operands[0]);
}

}  // namespace qetool
