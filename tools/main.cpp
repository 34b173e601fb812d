// qeutil: the library's jobs at a terminal, one subcommand per job.
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "cli.h"
#include "qeutil/error.h"

namespace qetool {
// commands.def is expanded twice: here each entry declares its function, and in kCommands it
// becomes a table row. One entry therefore adds a subcommand to the lookup and the help together.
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

void print_overview(std::FILE* out) {
  std::fputs(
      "Usage: qeutil SUBCOMMAND [OPTION]... [OPERAND]...\n"
      "       qeutil --version | --help\n\n"
      "Subcommands:\n",
      out);
  for (const Command& command : kCommands) std::fprintf(out, "  %-11s %s\n", command.name, command.summary);
  std::fputs("\n'qeutil SUBCOMMAND --help' describes each one.\n", out);
}

int print_version() {
  std::uint32_t version = qeutil_version();
  // The version packs major, minor and patch with eight bits for each of the lower two: 0x010203
  // prints as 1.2.3.
  std::printf("qeutil %u.%u.%u\nconfiguration: %s\nlicence: %s\n", version >> 16, (version >> 8) & 0xFF,
              version & 0xFF, qeutil_configuration(), qeutil_license());
  // Output is buffered, so a failed write, such as to a full disk, may show only at the flush; it
  // becomes the exit status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // A missing subcommand is an error, so the help goes to standard error and leaves standard
    // output empty.
    print_overview(stderr);
    return qetool::kExitFailure;
  }
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    print_overview(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (first == "--version") return print_version();
  for (const Command& command : kCommands) {
    if (first == command.name) {
      // The context receives the arguments after the subcommand's name. argc is at least 2 here,
      // so the count cannot go below 0.
      qetool::Context context(command.name,
                              std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
      return command.run(context);
    }
  }
  std::fprintf(stderr, "qeutil: unknown subcommand '%s'\nTry 'qeutil --help' for the list.\n", argv[1]);
  return qetool::kExitFailure;
}
