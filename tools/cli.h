// What every subcommand shares: its name for messages, its words, the
// uniform error format "qeutil: <subcommand>: <message>", --help and --version.
#ifndef QEUTIL_TOOLS_CLI_H
#define QEUTIL_TOOLS_CLI_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "args.h"

namespace qetool {

// Exit statuses: 0 for success, 1 for any failure, as the coreutils tools
// whose behaviour the checksum and Base64 subcommands follow.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

class Context {
 public:
  // An empty `name` stands for the tool itself, before a subcommand is known.
  Context(std::string_view name, std::span<char* const> words) : name_(name), words_(words) {}

  std::string_view name() const { return name_; }
  // The words after the subcommand's name, for a subcommand that parses them itself.
  std::span<char* const> words() const { return words_; }

  // Prints "qeutil: <subcommand>: <message>" on standard error.
  void error(std::string_view message) const;
  // The same for a failed system call on `what`, with the system's reason.
  void system_error(std::string_view what, int error_number) const;

  // Parses the words against `options`. Returns nothing when the subcommand
  // has nothing more to do: --help or --version was printed (status 0, or 1
  // when it could not be written) or the words were wrong (the problem was
  // reported; status 1); status() then tells which.
  std::optional<ParsedArguments> parse(std::span<const Option> options, std::string_view usage,
                                       std::string_view description);
  int status() const { return status_; }

  // Reports a wrong use of the subcommand with a pointer to --help; returns 1.
  int usage_error(std::string_view message) const;

  // Flushes the C library's standard output stream and reports a failure as
  // a write error; returns the exit status.
  int finish_stdout() const;

 private:
  std::string_view name_;
  std::span<char* const> words_;
  int status_ = kExitSuccess;
};

// The text of --version: the tool's version, the library's configuration
// and licence.
std::string version_text();

// Parsers of option values; they return nothing for text that is not a
// number in range, so that the caller can name the option in its message.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<std::uint32_t> parse_hex32(std::string_view text);  // with or without 0x

// A file name quoted for a message when it holds characters that would make
// the message ambiguous (spaces, quotes, control characters).
std::string quoted(std::string_view name);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_CLI_H
