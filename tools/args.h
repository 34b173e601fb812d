// The tool's command-line parser, on the C library's getopt_long: the GNU
// conventions of the coreutils tools. Short options may be bundled ("-dc",
// "-w76"), long options abbreviated while the abbreviation is unambiguous
// ("--ignore-miss") and given their value after "=" or in the next word;
// operands may come before, between and after options, and "--" ends the
// options. A word of "-" followed by a digit or a point is an operand (a
// negative number) unless a subcommand has a digit among its short options.
// With POSIXLY_CORRECT in the environment the options end at the first
// operand, as with the coreutils tools.
#ifndef QEUTIL_TOOLS_ARGS_H
#define QEUTIL_TOOLS_ARGS_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qetool {

// One option a subcommand accepts. An option without a value is a flag.
struct Option {
  char short_name;         // 0 when the option has only a long name
  const char* long_name;   // nullptr when the option has only a short name
  const char* value_name;  // nullptr for a flag, else the value's name in the help
  const char* help;        // one line for --help
};

// An option as given on the command line: its index in the subcommand's list
// and its value (empty for a flag).
struct GivenOption {
  std::size_t index;
  std::string_view value;
};

struct ParsedArguments {
  std::vector<GivenOption> options;
  std::vector<std::string_view> operands;
  // --help or --version was given; the words after it were not read, as a
  // coreutils tool stops at either to print its text.
  bool help = false;
  bool version = false;

  // Whether the option at `index` was given at least once.
  bool has(std::size_t index) const;
  // The value of the last use of the option at `index`, or `fallback`.
  std::string_view last(std::size_t index, std::string_view fallback = {}) const;
};

// parse_arguments reads `words` (the words after the subcommand's name) against
// `options`, to which it adds --help and --version. It returns an empty string
// on success, else the message that describes the first problem, worded as
// the GNU tools word it ("unrecognized option '--bogus'"). It may be called
// any number of times: it starts the C library's parser afresh each time.
std::string parse_arguments(std::span<const Option> options, std::span<char* const> words,
                            ParsedArguments& out);

// format_help lays out the help text of a subcommand: the usage lines, the
// description, then one line per option with its names aligned.
std::string format_help(std::string_view usage, std::string_view description,
                        std::span<const Option> options);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_ARGS_H
