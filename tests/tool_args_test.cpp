// The tool's argument parser: each case is a command line, the options and
// operands it must give, or the message it must fail with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"

namespace {

using qetool::Option;

// Positions in the option tables below, which the parser reports back as each option's index;
// kDigit exists only in kWithDigit. Reordering a table means changing these and the "index=value"
// strings of the cases.
enum : std::size_t { kCheck, kWrap, kQuiet, kDigit };

// A 0 letter or a null long name means the option lacks that form, and a null value name means it
// takes no value. --help has no row, since the parser handles it itself.
constexpr Option kOptions[] = {
    {'c', "check", nullptr, "check"},
    {'w', "wrap", "COLS", "wrap"},
    {0, "quiet", nullptr, "quiet"},
};

// The first three rows repeat kOptions so that the indexes keep their meaning. A digit among the
// short letters turns "-5" from an operand into an unknown option.
constexpr Option kWithDigit[] = {
    {'c', "check", nullptr, "check"},
    {'w', "wrap", "COLS", "wrap"},
    {0, "quiet", nullptr, "quiet"},
    {'1', nullptr, nullptr, "fast"},
};

// Rows fill these fields by position, so a new field belongs at the end, with a default.
struct Case {
  std::vector<const char*> words;
  // Each given option as "index=value", in order; then the operands.
  std::vector<std::string> options;
  std::vector<std::string> operands;
  std::string error;  // non-empty: the parse must fail with this message
  // Compared, like options and operands, only when no error is expected.
  bool help = false;
  bool digit_option = false;
};

// For example, "-cw10" gives check with an empty value, "0=", then wrap with the rest of the word,
// "1=10".
const Case kCases[] = {
    {{}, {}, {}, ""},
    {{"a", "b"}, {}, {"a", "b"}, ""},
    {{"-c", "file"}, {"0="}, {"file"}, ""},
    {{"file", "-c"}, {"0="}, {"file"}, ""},  // options after operands
    {{"--check", "--quiet"}, {"0=", "2="}, {}, ""},
    {{"-w", "10"}, {"1=10"}, {}, ""},
    {{"-w10"}, {"1=10"}, {}, ""},
    {{"-cw10"}, {"0=", "1=10"}, {}, ""},  // a bundle ends with an option's value
    {{"-cw", "10", "x"}, {"0=", "1=10"}, {"x"}, ""},
    {{"--wrap=0"}, {"1=0"}, {}, ""},
    {{"--wrap", "-5"}, {"1=-5"}, {}, ""},  // a value may start with '-'
    {{"--wrap="}, {"1="}, {}, ""},
    {{"-w", "1", "-w", "2"}, {"1=1", "1=2"}, {}, ""},
    {{"-"}, {}, {"-"}, ""},
    {{"--", "-c", "--wrap"}, {}, {"-c", "--wrap"}, ""},
    {{"-c", "--", "--"}, {"0="}, {"--"}, ""},
    {{"-5", "1/90"}, {}, {"-5", "1/90"}, ""},  // negative numbers are operands
    {{"-.5"}, {}, {"-.5"}, ""},
    {{"--help"}, {}, {}, "", true},
    {{"x", "--help", "--bogus"}, {}, {"x"}, "unknown option '--bogus'", true},
    {{"--bogus"}, {}, {}, "unknown option '--bogus'"},
    {{"--che"}, {}, {}, "unknown option '--che'"},  // no abbreviations
    {{"-x"}, {}, {}, "unknown option '-x'"},
    {{"-cx"}, {}, {}, "unknown option '-x'"},
    {{"-w"}, {}, {}, "option '-w' needs a value"},
    {{"--wrap"}, {}, {}, "option '--wrap' needs a value"},
    {{"--check=yes"}, {}, {}, "option '--check' takes no value"},
    {{"--help=x"}, {}, {}, "unknown option '--help'"},
    {{"-1", "-5"}, {"3="}, {}, "unknown option '-5'", false, true},  // digits as options
};

TEST(ToolArguments, CommandLines) {
  for (const Case& c : kCases) {
    std::vector<char*> words;
    // The parser takes argv-style char* words, but these point at string literals, so it must not
    // write through them.
    for (const char* w : c.words) words.push_back(const_cast<char*>(w));
    std::string line;
    for (const char* w : c.words) line += std::string(w) + " ";
    SCOPED_TRACE(line);
    qetool::ParsedArguments parsed;
    std::string error = c.digit_option ? qetool::parse_arguments(kWithDigit, words, parsed)
                                       : qetool::parse_arguments(kOptions, words, parsed);
    EXPECT_EQ(error, c.error);
    // After an expected failure the contents of parsed are left unchecked.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.help, c.help);
    std::vector<std::string> options;
    for (const auto& o : parsed.options)
      options.push_back(std::to_string(o.index) + "=" + std::string(o.value));
    EXPECT_EQ(options, c.options);
    std::vector<std::string> operands(parsed.operands.begin(), parsed.operands.end());
    EXPECT_EQ(operands, c.operands);
  }
}

// Both spellings of wrap count as one option, so the later "--wrap=2" wins over "-w 1".
TEST(ToolArguments, LastValueAndPresence) {
  const char* raw[] = {"-w", "1", "--wrap=2", "-c"};
  std::vector<char*> words;
  for (const char* w : raw) words.push_back(const_cast<char*>(w));
  qetool::ParsedArguments parsed;
  ASSERT_EQ(qetool::parse_arguments(kOptions, words, parsed), "");
  EXPECT_EQ(parsed.last(kWrap), "2");
  EXPECT_TRUE(parsed.has(kCheck));
  EXPECT_FALSE(parsed.has(kQuiet));
  // The second argument is what an option that was not given yields.
  EXPECT_EQ(parsed.last(kQuiet, "none"), "none");
}

TEST(ToolArguments, HelpListsEveryOption) {
  std::string help = qetool::format_help("qeutil x [-c]", "Does x.", kOptions);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(help.rfind("Usage: qeutil x [-c]\n\nDoes x.\n\nOptions:\n", 0), 0u) << help;
  // An option without a letter is indented by six spaces, which lines its long name up with the
  // others.
  for (const char* names : {"  -c, --check", "  -w, --wrap=COLS", "      --quiet", "      --help"}) {
    EXPECT_NE(help.find(names), std::string::npos) << names << "\n" << help;
  }
}

}  // namespace
