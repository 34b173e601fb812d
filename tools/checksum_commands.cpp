// crc and adler32: one checksum line per file, "<lower-case hex>  <name>".
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "crc_catalogue.h"
#include "io.h"
#include "qeutil/checksum.h"

namespace qetool {
namespace {

// Runs `checksum` over each operand (standard input when there is none) and
// prints its result; returns the exit status.
template <typename Start, typename Update, typename Finish>
int checksum_files(Context& context, const std::vector<std::string_view>& operands, bool progress,
                   int hex_digits, Start start, Update update, Finish finish) {
  std::vector<std::string_view> names = operands;
  if (names.empty()) names.push_back("-");
  std::vector<std::uint8_t> buffer(kReadPiece);
  Writer out(1);
  bool failed = false;
  for (std::string_view name : names) {
    start();
    if (int error = stream_file(context, name, progress, buffer, update, &out); error != 0) {
      out.flush();
      context.system_error(quoted(name), error);
      failed = true;
      continue;
    }
    char line[16];
    std::snprintf(line, sizeof line, "%0*x  ", hex_digits, static_cast<unsigned>(finish()));
    out.write(line);
    out.write(name);
    out.put('\n');
  }
  if (int error = out.flush(); error != 0) {
    context.system_error("write error", error);
    failed = true;
  }
  return failed ? kExitFailure : kExitSuccess;
}

std::string format_model(const CrcModel& model) {
  const CrcParameters& p = model.parameters;
  // Rounds the width up to whole hexadecimal digits: 8 bits give 2, 24 give 6, and 13 would give
  // 4.
  int digits = (p.width + 3) / 4;
  char line[256];
  // refin and refout are printed from the one `reflected` flag, since a model here holds a single
  // setting for both directions.
  std::snprintf(line, sizeof line,
                "width=%d poly=0x%0*x init=0x%0*x refin=%s refout=%s xorout=0x%0*x check=0x%0*x name=\"%s\"",
                p.width, digits, static_cast<unsigned>(p.poly), digits, static_cast<unsigned>(p.init),
                p.reflected ? "true" : "false", p.reflected ? "true" : "false", digits,
                static_cast<unsigned>(p.xorout), digits, static_cast<unsigned>(model.check), model.name);
  std::string text = line;
  // The aliases are added to the string, outside the fixed buffer. A model with an empty alias
  // list, such as CRC-32/MPEG-2, gets no aliases field.
  if (model.aliases[0] != '\0') text += std::string(" aliases=") + model.aliases;
  return text + "\n";
}

// The enumerators are positions in kCrcOptions, so both lists must keep the same order: an option
// inserted in one needs its place in the other.
enum CrcOption : std::size_t { kModel, kList, kWidth, kPoly, kReflected, kInit, kXorout, kCrcProgress };

// The indented help texts belong to the custom CRC that --width starts; crc_parameters() refuses
// them together with --model.
constexpr Option kCrcOptions[] = {
    {'m', "model", "NAME", "a catalogue model by name or alias (default CRC-32)"},
    {'l', "list", nullptr, "list the built-in models and exit"},
    {0, "width", "W", "a CRC of your own: its width in bits, 8 to 32"},
    {0, "poly", "P", "  its polynomial in normal form without the top bit, in hexadecimal"},
    {0, "reflected", nullptr, "  input and output reflected (least significant bit first)"},
    {0, "init", "I", "  the register's initial value, in hexadecimal (default 0)"},
    {0, "xorout", "X", "  the value XORed into the final register, in hexadecimal (default 0)"},
    {0, "progress", nullptr, "show a progress bar on standard error when it is a terminal"},
};

// The parameters that the options describe, or nothing after reporting why not.
std::optional<CrcParameters> crc_parameters(Context& context, const ParsedArguments& args) {
  // One of these five options is enough to ask for a custom CRC, so --init alone is not silently
  // applied to the default model.
  bool custom =
      args.has(kWidth) || args.has(kPoly) || args.has(kReflected) || args.has(kInit) || args.has(kXorout);
  if (args.has(kModel) && custom) {
    context.usage_error("--model and the parameter options exclude each other");
    return std::nullopt;
  }
  if (!custom) {
    // The default "CRC-32" is an alias, which the lookup resolves to the model CRC-32/ISO-HDLC.
    std::string_view name = args.last(kModel, "CRC-32");
    const CrcModel* model = find_crc_model(name);
    if (model == nullptr) {
      context.usage_error("unknown CRC model '" + std::string(name) + "' (see --list)");
      return std::nullopt;
    }
    return model->parameters;
  }
  // The other three have defaults (not reflected, and 0 for both values), but width and polynomial
  // have none.
  if (!args.has(kWidth) || !args.has(kPoly)) {
    context.usage_error("a CRC of your own needs --width and --poly");
    return std::nullopt;
  }
  CrcParameters p{};
  std::optional<std::int64_t> width = parse_int64(args.last(kWidth));
  std::optional<std::uint32_t> poly = parse_hex32(args.last(kPoly));
  std::optional<std::uint32_t> init = parse_hex32(args.last(kInit, "0"));
  std::optional<std::uint32_t> xorout = parse_hex32(args.last(kXorout, "0"));
  // The range is checked on the 64-bit value, before the cast to int below could cut a huge number
  // down to one that looks valid.
  if (!width || *width < 8 || *width > 32) {
    context.usage_error("--width must be a number from 8 to 32");
    return std::nullopt;
  }
  if (!poly || !init || !xorout) {
    context.usage_error("--poly, --init and --xorout take hexadecimal numbers of at most 32 bits");
    return std::nullopt;
  }
  p.width = static_cast<int>(*width);
  p.poly = *poly;
  p.init = *init;
  p.xorout = *xorout;
  p.reflected = args.has(kReflected);
  // Catches values that parse but do not fit the width: with --width 8, --poly 107 is refused
  // because of its ninth bit, while --poly 07 passes.
  if (std::string problem = crc_parameters_problem(p); !problem.empty()) {
    context.usage_error(problem);
    return std::nullopt;
  }
  return p;
}

}  // namespace

int run_crc(Context& context) {
  std::optional<ParsedArguments> parsed = context.parse(
      kCrcOptions,
      "qeutil crc [--model NAME | --width W --poly P [--reflected] [--init I] [--xorout X]] [FILE]...\n"
      "       qeutil crc --list",
      "Print the CRC of each FILE (standard input when there is none, or for -) as\n"
      "lower-case hexadecimal of width/4 digits, then the file name. Parameters are\n"
      "written as the CRC catalogues write them; --list shows the built-in models.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  // --list is answered before the other options are examined, so it prints the catalogue even
  // beside an unknown --model or file operands.
  if (args.has(kList)) {
    Writer out(1);
    for (const CrcModel& model : crc_catalogue()) out.write(format_model(model));
    if (int error = out.flush(); error != 0) {
      context.system_error("write error", error);
      return kExitFailure;
    }
    return kExitSuccess;
  }
  std::optional<CrcParameters> parameters = crc_parameters(context, args);
  // crc_parameters() has already reported the problem, so just the status is left to return.
  if (!parameters) return kExitFailure;
  CrcComputation crc(*parameters);
  // The lambdas share one CrcComputation by reference: its table is built once, and restart()
  // resets just the running value between files.
  return checksum_files(
      context, args.operands, args.has(kCrcProgress), crc.hex_digits(), [&] { crc.restart(); },
      [&](const std::uint8_t* data, std::size_t size) { crc.update(data, size); },
      [&] { return crc.value(); });
}

constexpr Option kAdlerOptions[] = {
    {0, "progress", nullptr, "show a progress bar on standard error when it is a terminal"},
};

int run_adler32(Context& context) {
  std::optional<ParsedArguments> parsed =
      context.parse(kAdlerOptions, "qeutil adler32 [FILE]...",
                    "Print the Adler-32 checksum of each FILE (standard input when there is none,\n"
                    "or for -) as eight lower-case hexadecimal digits, then the file name.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  // Adler-32 starts from 1, not 0, so empty input prints 00000001.
  std::uint32_t running = 1;
  // The 0 in has(0) is the position of "progress", the sole entry of kAdlerOptions.
  return checksum_files(
      context, args.operands, args.has(0), 8, [&] { running = 1; },
      [&](const std::uint8_t* data, std::size_t size) {
        // Each call continues from the value of the piece before, so the result does not depend on
        // where the input was cut.
        running = qe_adler32_update(running, data, static_cast<unsigned>(size));
      },
      [&] { return running; });
}

}  // namespace qetool
