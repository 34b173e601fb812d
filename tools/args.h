// The tool's command-line parser: short options (bundled, with the value
// attached or in the next word), long options (with "=value" or the next
// word), operands anywhere in between, and "--" to end the options.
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
  bool help = false;  // --help was given

  // Whether the option at `index` was given at least once.
  bool has(std::size_t index) const;
  // The value of the last use of the option at `index`, or `fallback`.
  std::string_view last(std::size_t index, std::string_view fallback = {}) const;
};

// parse_arguments reads `words` (the words after the subcommand's name) against
// `options`. It returns an empty string on success, else the message that
// describes the first problem. A word of "-" followed by a digit or a point
// is an operand (a negative number) unless a digit is a short option; "-" alone
// is an operand; "--help" is understood by every subcommand.
std::string parse_arguments(std::span<const Option> options, std::span<char* const> words,
                            ParsedArguments& out);

// format_help lays out the help text of a subcommand: the usage lines, the
// description, then one line per option with its names aligned.
std::string format_help(std::string_view usage, std::string_view description,
                        std::span<const Option> options);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_ARGS_H
