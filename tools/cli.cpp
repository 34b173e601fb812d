/*
 * Gives a subcommand its messages, its option parsing and its exit status, along with the readers
 * for numeric option values. The other two reporting methods build on error(), which sets the
 * common prefix. When parse() returns nothing it has stored a status first, and the caller is
 * expected to return status() at once.
 */
#include "cli.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace qetool {

// The lengths are passed along because a string_view need not end in NUL.
void Context::error(std::string_view message) const {
  std::fprintf(stderr, "qeutil: %.*s: %.*s\n", static_cast<int>(name_.size()), name_.data(),
               static_cast<int>(message.size()), message.data());
}

void Context::system_error(std::string_view what, int error_number) const {
  std::string message(what);
  message += ": ";
  message += std::strerror(error_number);
  error(message);
}

int Context::usage_error(std::string_view message) const {
  error(message);
  std::fprintf(stderr, "Try 'qeutil %.*s --help' for more information.\n", static_cast<int>(name_.size()),
               name_.data());
  return kExitFailure;
}

std::optional<ParsedArguments> Context::parse(std::span<const Option> options, std::string_view usage,
                                              std::string_view description) {
  ParsedArguments out;
  std::string problem = parse_arguments(options, words_, out);
  if (!problem.empty()) {
    status_ = usage_error(problem);
    return std::nullopt;
  }
  if (out.help) {
    std::string help = format_help(usage, description, options);
    std::fwrite(help.data(), 1, help.size(), stdout);
    // The flush makes a failed write of the help text, for instance to a full disk, show in the
    // exit status.
    status_ = std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    return std::nullopt;
  }
  return out;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
  std::int64_t value = 0;
  // std::from_chars accepts a minus sign but no plus sign, so a leading "+" is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must end at the end of the text: "76" passes, "76x" does not.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string quoted(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) {
    // Without the cast, bytes from 0x80 up could be negative and count as control characters,
    // which would escape UTF-8 names.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ' || c == '\'' || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace qetool
