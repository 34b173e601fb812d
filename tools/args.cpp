/*
 * Turns a subcommand's words into recorded options and operands, and lays out its help text. A
 * single left-to-right pass sorts each word into an operand, a long option or a bundle of short
 * ones, and an option that needs a value may consume the following word as well. Options are
 * recorded by their index in the caller's table, so later queries must use the same table order.
 * Recorded values and operands are views into the caller's words, which must outlive the result.
 * The pass stops at the first problem and leaves what it had already recorded in place.
 */
#include "args.h"

#include <algorithm>
#include <cctype>

namespace qetool {

bool ParsedArguments::has(std::size_t index) const {
  return std::any_of(options.begin(), options.end(),
                     [index](const GivenOption& o) { return o.index == index; });
}

// Searches backwards so that a repeated option's final use wins: "-w 60 -w 76" yields "76". A flag
// that was given yields its empty value, not the fallback.
std::string_view ParsedArguments::last(std::size_t index, std::string_view fallback) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (it->index == index) return it->value;
  }
  return fallback;
}

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t find_short(std::span<const Option> options, char name) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].short_name == name) return i;
  }
  return kNotFound;
}

std::size_t find_long(std::span<const Option> options, std::string_view name) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].long_name != nullptr && name == options[i].long_name) return i;
  }
  return kNotFound;
}

// The cast matters because isdigit is undefined for negative char values. A short name of 0 is not
// the character '0' and does not count.
bool has_digit_option(std::span<const Option> options) {
  return std::any_of(options.begin(), options.end(), [](const Option& o) {
    return std::isdigit(static_cast<unsigned char>(o.short_name)) != 0;
  });
}

bool looks_like_negative_number(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) != 0 || word[1] == '.');
}

// Holds the state of one pass. The position is shared, so a handler that takes the next word as a
// value also keeps run() from seeing that word.
class Parser {
 public:
  Parser(std::span<const Option> options, std::span<char* const> words, ParsedArguments& out)
      : options_(options), words_(words), out_(out), digits_are_options_(has_digit_option(options)) {}

  std::string run() {
    bool options_ended = false;
    for (next_ = 0; next_ < words_.size();) {
      std::string_view word = words_[next_++];
      // The emptiness test must precede word[0]. With a digit option in the table, "-5" goes on to
      // the short options instead of becoming an operand.
      if (options_ended || word == "-" || word.empty() || word[0] != '-' ||
          (!digits_are_options_ && looks_like_negative_number(word))) {
        out_.operands.push_back(word);
      } else if (word == "--") {
        // Only the first "--" is dropped; a later one is an operand.
        options_ended = true;
      } else if (word.starts_with("--")) {
        if (std::string error = long_option(word.substr(2)); !error.empty()) return error;
      } else if (std::string error = short_options(word.substr(1)); !error.empty()) {
        return error;
      }
    }
    return {};
  }

 private:
  std::string long_option(std::string_view body) {
    std::size_t equals = body.find('=');
    // Without "=", equals is npos and substr keeps the whole body. For "width=76" the name is
    // "width" and the value starts at 6.
    std::string_view name = body.substr(0, equals);
    std::size_t index = find_long(options_, name);
    if (index == kNotFound) {
      // Reached only when the table has no "help" of its own. Parsing continues, so a later bad
      // word still returns an error.
      if (name == "help" && equals == std::string_view::npos) {
        out_.help = true;
        return {};
      }
      return "unknown option '--" + std::string(name) + "'";
    }
    const Option& option = options_[index];
    if (option.value_name == nullptr) {
      if (equals != std::string_view::npos) return "option '--" + std::string(name) + "' takes no value";
      out_.options.push_back({index, {}});
      return {};
    }
    if (equals != std::string_view::npos) {
      // "--name=" is accepted with an empty value.
      out_.options.push_back({index, body.substr(equals + 1)});
      return {};
    }
    if (next_ == words_.size()) return "option '--" + std::string(name) + "' needs a value";
    // The next word is taken whatever it looks like, even "--" or one starting with a dash.
    out_.options.push_back({index, words_[next_++]});
    return {};
  }

  // A message that names a short option. It is appended piece by piece: GCC 12
  // reports a false overlap in the concatenation of temporaries on 32-bit x86.
  static std::string short_option_message(const char* before, char name, const char* after) {
    std::string message = before;
    message += name;
    message += after;
    return message;
  }

  // A bundle of short options such as "-cw" or "-w76": flags until the first
  // option with a value, which takes the rest of the word or the next word.
  std::string short_options(std::string_view bundle) {
    for (std::size_t i = 0; i < bundle.size(); ++i) {
      std::size_t index = find_short(options_, bundle[i]);
      if (index == kNotFound) return short_option_message("unknown option '-", bundle[i], "'");
      if (options_[index].value_name == nullptr) {
        out_.options.push_back({index, {}});
        continue;
      }
      // In "-cw76", with c a flag, w is at i = 1 and its value is "76". An "=" here is not
      // stripped and becomes part of the value.
      if (i + 1 < bundle.size()) {
        out_.options.push_back({index, bundle.substr(i + 1)});
      } else if (next_ < words_.size()) {
        out_.options.push_back({index, words_[next_++]});
      } else {
        return short_option_message("option '-", bundle[i], "' needs a value");
      }
      return {};
    }
    return {};
  }

  std::span<const Option> options_;
  std::span<char* const> words_;
  ParsedArguments& out_;
  bool digits_are_options_;
  std::size_t next_ = 0;
};

std::string option_names(const Option& option) {
  std::string names = "  ";
  if (option.short_name != 0) {
    names += '-';
    names += option.short_name;
    if (option.long_name != nullptr) names += ", ";
  } else {
    // Four spaces stand in for "-x, " so that long names line up.
    names += "    ";
  }
  if (option.long_name != nullptr) {
    names += "--";
    names += option.long_name;
  }
  if (option.value_name != nullptr) {
    names += option.long_name != nullptr ? "=" : " ";
    names += option.value_name;
  }
  return names;
}

}  // namespace

std::string parse_arguments(std::span<const Option> options, std::span<char* const> words,
                            ParsedArguments& out) {
  return Parser(options, words, out).run();
}

std::string format_help(std::string_view usage, std::string_view description,
                        std::span<const Option> options) {
  std::string text = "Usage: ";
  text += usage;
  text += "\n\n";
  text += description;
  text += "\n\nOptions:\n";
  std::vector<std::string> names;
  std::size_t width = 12;  // "  --help" and its gap
  for (const Option& option : options) {
    names.push_back(option_names(option));
    // At least two spaces follow the longest name, which also keeps the unsigned subtraction below
    // from wrapping.
    width = std::max(width, names.back().size() + 2);
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    text += names[i];
    text.append(width - names[i].size(), ' ');
    text += options[i].help;
    text += '\n';
  }
  std::string help = "      --help";
  text += help;
  // The literal is 12 characters, equal to the minimum width, so short tables need the fallback of
  // one space to keep a gap.
  text.append(width > help.size() ? width - help.size() : 1, ' ');
  text += "show this help and exit\n";
  return text;
}

}  // namespace qetool
