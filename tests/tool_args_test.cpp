// The tool's argument parser: each case is a command line, the options and
// operands it must give, or the message it must fail with, worded as the
// GNU tools word it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "args.h"

namespace {

using qetool::Option;

enum : std::size_t { kCheck, kWrap, kQuiet, kQuick, kDigit };

constexpr Option kOptions[] = {
    {'c', "check", nullptr, "check"},
    {'w', "wrap", "COLS", "wrap"},
    {0, "quiet", nullptr, "quiet"},
    {'k', "quick", nullptr, "quick"},
};

constexpr Option kWithDigit[] = {
    {'c', "check", nullptr, "check"},
    {'w', "wrap", "COLS", "wrap"},
    {0, "quiet", nullptr, "quiet"},
    {'k', "quick", nullptr, "quick"},
    {'1', nullptr, nullptr, "fast"},
};

struct Case {
  std::vector<const char*> words;
  // Each given option as "index=value", in order; then the operands.
  std::vector<std::string> options;
  std::vector<std::string> operands;
  std::string error;  // non-empty: the parse must fail with this message
  bool help = false;
  bool version = false;
  bool digit_option = false;
};

std::vector<char*> word_vector(const std::vector<const char*>& words) {
  std::vector<char*> out;
  for (const char* w : words) out.push_back(const_cast<char*>(w));
  return out;
}

std::string parse_and_describe(const Case& c) {
  std::vector<char*> words = word_vector(c.words);
  qetool::ParsedArguments parsed;
  std::string error = c.digit_option ? qetool::parse_arguments(kWithDigit, words, parsed)
                                     : qetool::parse_arguments(kOptions, words, parsed);
  EXPECT_EQ(error, c.error);
  if (!c.error.empty()) return error;
  EXPECT_EQ(parsed.help, c.help);
  EXPECT_EQ(parsed.version, c.version);
  std::vector<std::string> options;
  for (const auto& o : parsed.options) options.push_back(std::to_string(o.index) + "=" + std::string(o.value));
  EXPECT_EQ(options, c.options);
  std::vector<std::string> operands(parsed.operands.begin(), parsed.operands.end());
  EXPECT_EQ(operands, c.operands);
  return error;
}

std::string line_of(const Case& c) {
  std::string line;
  for (const char* w : c.words) line += std::string(w) + " ";
  return line;
}

const Case kCases[] = {
    {{}, {}, {}, ""},
    {{"a", "b"}, {}, {"a", "b"}, ""},
    {{"-c", "file"}, {"0="}, {"file"}, ""},
    {{"file", "-c", "other"}, {"0="}, {"file", "other"}, ""},  // options between and after operands
    {{"--check", "--quiet"}, {"0=", "2="}, {}, ""},
    {{"-w", "10"}, {"1=10"}, {}, ""},
    {{"-w10"}, {"1=10"}, {}, ""},
    {{"-cw10"}, {"0=", "1=10"}, {}, ""},  // a bundle ends with an option's value
    {{"-ck"}, {"0=", "3="}, {}, ""},
    {{"-cw", "10", "x"}, {"0=", "1=10"}, {"x"}, ""},
    {{"--wrap=0"}, {"1=0"}, {}, ""},
    {{"--wrap", "-5"}, {"1=-5"}, {}, ""},  // a value may start with '-'
    {{"-w", "--"}, {"1=--"}, {}, ""},
    {{"--wrap="}, {"1="}, {}, ""},
    {{"-w", "1", "-w", "2"}, {"1=1", "1=2"}, {}, ""},
    {{"-"}, {}, {"-"}, ""},
    {{""}, {}, {""}, ""},
    {{"--", "-c", "--wrap"}, {}, {"-c", "--wrap"}, ""},
    {{"x", "--", "-c"}, {}, {"x", "-c"}, ""},
    {{"-c", "--", "--"}, {"0="}, {"--"}, ""},
    // Abbreviations: unambiguous prefixes, an exact name even when it is
    // the prefix of another, and the options every subcommand has.
    {{"--che", "--wr=3", "--quie"}, {"0=", "1=3", "2="}, {}, ""},
    {{"--w", "4"}, {"1=4"}, {}, ""},
    {{"--he"}, {}, {}, "", true},
    {{"--v"}, {}, {}, "", false, true},
    // Negative numbers are operands, before, between and after options.
    {{"-5", "1/90"}, {}, {"-5", "1/90"}, ""},
    {{"-10", "3", "-c", "-.5"}, {"0="}, {"-10", "3", "-.5"}, ""},
    {{"-c", "-7", "-w", "-7"}, {"0=", "1=-7"}, {"-7"}, ""},
    // --help and --version end the parse, as they end a coreutils tool.
    {{"--help"}, {}, {}, "", true},
    {{"x", "--help", "--bogus"}, {}, {"x"}, "", true},
    {{"--version", "-x"}, {}, {}, "", false, true},
    {{"--bogus", "--help"}, {}, {}, "unrecognized option '--bogus'"},
    {{"--bogus=1"}, {}, {}, "unrecognized option '--bogus=1'"},
    {{"--qu"}, {}, {}, "option '--qu' is ambiguous; possibilities: '--quiet' '--quick'"},
    {{"--q=1"}, {}, {}, "option '--q=1' is ambiguous; possibilities: '--quiet' '--quick'"},
    {{"-x"}, {}, {}, "invalid option -- 'x'"},
    {{"-cx"}, {}, {}, "invalid option -- 'x'"},
    {{"-w"}, {}, {}, "option requires an argument -- 'w'"},
    {{"-cw"}, {}, {}, "option requires an argument -- 'w'"},
    {{"--wrap"}, {}, {}, "option '--wrap' requires an argument"},
    {{"--wr"}, {}, {}, "option '--wrap' requires an argument"},
    {{"--check=yes"}, {}, {}, "option '--check' doesn't allow an argument"},
    {{"--ch=yes"}, {}, {}, "option '--check' doesn't allow an argument"},
    {{"--help=x"}, {}, {}, "option '--help' doesn't allow an argument"},
    {{"-1", "-5"}, {"4="}, {}, "invalid option -- '5'", false, false, true},  // digits as options
};

TEST(ToolArguments, CommandLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(line_of(c));
    parse_and_describe(c);
  }
}

// The C library's parser keeps its place between calls; each parse starts
// afresh even after one that stopped inside a bundle of short options.
TEST(ToolArguments, EachParseStartsAfresh) {
  const Case stopped_inside_bundle{{"-xck"}, {}, {}, "invalid option -- 'x'"};
  const Case stopped_at_help{{"-c", "--help", "-k"}, {"0="}, {}, "", true};
  const Case next{{"-w", "7", "f"}, {"1=7"}, {"f"}, ""};
  for (const Case* first : {&stopped_inside_bundle, &stopped_at_help}) {
    SCOPED_TRACE(line_of(*first));
    parse_and_describe(*first);
    parse_and_describe(next);
  }
  // The same line twice, the second time after a parse of other words.
  for (const Case& c : kCases) {
    SCOPED_TRACE(line_of(c));
    parse_and_describe(c);
    parse_and_describe(next);
    parse_and_describe(c);
  }
}

TEST(ToolArguments, PosixlyCorrectEndsTheOptionsAtTheFirstOperand) {
  ASSERT_EQ(::setenv("POSIXLY_CORRECT", "1", 1), 0);
  const Case cases[] = {
      {{"-c", "file", "-w", "3", "--"}, {"0="}, {"file", "-w", "3", "--"}, ""},
      {{"-5", "-c"}, {}, {"-5", "-c"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(line_of(c));
    parse_and_describe(c);
  }
  ::unsetenv("POSIXLY_CORRECT");
}

TEST(ToolArguments, LastValueAndPresence) {
  std::vector<char*> words = word_vector({"-w", "1", "--wrap=2", "-c"});
  qetool::ParsedArguments parsed;
  ASSERT_EQ(qetool::parse_arguments(kOptions, words, parsed), "");
  EXPECT_EQ(parsed.last(kWrap), "2");
  EXPECT_TRUE(parsed.has(kCheck));
  EXPECT_FALSE(parsed.has(kQuiet));
  EXPECT_EQ(parsed.last(kQuiet, "none"), "none");
}

TEST(ToolArguments, HelpListsEveryOption) {
  std::string help = qetool::format_help("qeutil x [-c]", "Does x.", kOptions);
  EXPECT_EQ(help.rfind("Usage: qeutil x [-c]\n\nDoes x.\n\nOptions:\n", 0), 0u) << help;
  for (const char* names :
       {"  -c, --check", "  -w, --wrap=COLS", "      --quiet", "      --help", "      --version"}) {
    EXPECT_NE(help.find(names), std::string::npos) << names << "\n" << help;
  }
}

}  // namespace
