#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "qeutil/error.h"

namespace qetool {

void Context::error(std::string_view message) const {
  if (name_.empty()) {
    std::fprintf(stderr, "qeutil: %.*s\n", static_cast<int>(message.size()), message.data());
    return;
  }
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
  std::string command = name_.empty() ? "qeutil" : "qeutil " + std::string(name_);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", command.c_str());
  return kExitFailure;
}

int Context::finish_stdout() const {
  // A stream that failed earlier keeps its error flag; errno then still
  // tells why only when the failure was the flush itself.
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return kExitSuccess;
  if (errno != 0) {
    system_error("write error", errno);
  } else {
    error("write error");
  }
  return kExitFailure;
}

std::string version_text() {
  std::uint32_t version = qeutil_version();
  char line[64];
  std::snprintf(line, sizeof line, "qeutil %u.%u.%u\n", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
  return std::string(line) + "configuration: " + qeutil_configuration() + "\nlicence: " + qeutil_license() + "\n";
}

std::optional<ParsedArguments> Context::parse(std::span<const Option> options, std::string_view usage,
                                              std::string_view description) {
  ParsedArguments out;
  std::string problem = parse_arguments(options, words_, out);
  if (!problem.empty()) {
    status_ = usage_error(problem);
    return std::nullopt;
  }
  if (out.help || out.version) {
    std::string text = out.help ? format_help(usage, description, options) : version_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    status_ = finish_stdout();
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
