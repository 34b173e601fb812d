// qeutil: the library's jobs at a terminal, one subcommand per job.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cli.h"

namespace qetool {
// commands.def is included twice under different definitions of this macro: here each entry
// declares a function, below it fills a row of kCommands. One list thus keeps both in step.
#define QETOOL_COMMAND(name, function, summary) int function(Context& context);
#include "commands.def"
#undef QETOOL_COMMAND
}  // namespace qetool

namespace {

struct Command {
  const char* name;
  int (*run)(qetool::Context&);
  const char* summary;
};

constexpr Command kCommands[] = {
#define QETOOL_COMMAND(name, function, summary) {#name, qetool::function, summary},
#include "commands.def"
#undef QETOOL_COMMAND
};

// Names must match exactly, with no abbreviations; nullptr means there is no such subcommand.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void print_overview(std::FILE* out) {
  std::fputs(
      "Usage: qeutil SUBCOMMAND [OPTION]... [OPERAND]...\n"
      "       qeutil help [SUBCOMMAND] | --help | --version\n\n"
      "Subcommands:\n",
      out);
  for (const Command& command : kCommands) std::fprintf(out, "  %-11s %s\n", command.name, command.summary);
  std::fputs("\n'qeutil help SUBCOMMAND' or 'qeutil SUBCOMMAND --help' describes each one.\n", out);
}

// `words` holds what follows the subcommand's name, not the name itself.
int run_command(const Command& command, std::span<char* const> words) {
  qetool::Context context(command.name, words);
  return command.run(context);
}

// The tool's own options before any subcommand: --help and --version, which
// may be abbreviated as a subcommand's may.
int run_tool_option(std::span<char* const> words) {
  qetool::Context tool("", words);
  qetool::ParsedArguments parsed;
  // Only the first word is parsed, so `words` must not be empty and whatever follows --help or
  // --version is ignored.
  if (std::string problem = qetool::parse_arguments({}, words.first(1), parsed); !problem.empty()) {
    return tool.usage_error(problem);
  }
  if (parsed.version) {
    std::fputs(qetool::version_text().c_str(), stdout);
    return tool.finish_stdout();
  }
  // Reached when the word parsed without a problem but asked for neither the version nor help.
  if (!parsed.help) return tool.usage_error("unknown subcommand '" + std::string(words[0]) + "'");
  print_overview(stdout);
  return tool.finish_stdout();
}

// "qeutil help" is the overview; "qeutil help NAME" is "qeutil NAME --help";
// "qeutil help --help" is "qeutil --help".
int run_help(std::span<char* const> words) {
  qetool::Context context("help", words);
  if (words.empty()) {
    print_overview(stdout);
    return context.finish_stdout();
  }
  // An empty word is fine here: its first character is the terminating zero, and it ends up as an
  // unknown subcommand.
  if (words[0][0] == '-') return run_tool_option(words);
  // Mistakes point to the overview, which lists the subcommands.
  const auto mistake = [&context](const std::string& message) {
    context.error(message);
    std::fputs("Try 'qeutil --help' for more information.\n", stderr);
    return qetool::kExitFailure;
  };
  if (words.size() > 1) return mistake("extra operand '" + std::string(words[1]) + "'");
  const Command* command = find_command(words[0]);
  if (command == nullptr) return mistake("unknown subcommand '" + std::string(words[0]) + "'");
  // A span of char* needs a writable array, as a string literal does not convert to char*.
  static char help_word[] = "--help";
  char* const help_words[] = {help_word};
  return run_command(*command, help_words);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // With no arguments the overview is part of a failure, so it goes to standard error; when
    // asked for, it goes to standard output.
    print_overview(stderr);
    return qetool::kExitFailure;
  }
  // argc is at least 2 here, so words[0] exists.
  const std::span<char* const> words(argv + 1, static_cast<std::size_t>(argc - 1));
  std::string_view first = words[0];
  if (first == "-h") {
    print_overview(stdout);
    return qetool::Context("", words).finish_stdout();
  }
  if (first == "help") return run_help(words.subspan(1));
  if (const Command* command = find_command(first)) return run_command(*command, words.subspan(1));
  // A lone "-" is no option and falls through to the unknown subcommand message.
  if (first.size() > 1 && first[0] == '-') return run_tool_option(words);
  std::fprintf(stderr, "qeutil: unknown subcommand '%s'\nTry 'qeutil --help' for the list.\n", argv[1]);
  return qetool::kExitFailure;
}
