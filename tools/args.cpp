#include "args.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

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

// What getopt_long returns for the long option at index i of a subcommand's
// list: kLongOption + i, above every character; --help and --version follow.
constexpr int kLongOption = 256;

// getopt_long is handed this empty word in place of a negative number, which
// it would take for a bundle of short options; an empty word is an operand.
char kStandIn[] = "";

std::size_t find_short(std::span<const Option> options, int name) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].short_name != 0 && options[i].short_name == name) return i;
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

// A message that names a short option. It is appended piece by piece: GCC 12
// reports a false overlap in the concatenation of temporaries on 32-bit x86.
std::string short_option_message(const char* before, int name) {
  std::string message = before;
  message += static_cast<char>(name);
  message += '\'';
  return message;
}

class Parser {
 public:
  Parser(std::span<const Option> options, std::span<char* const> words, ParsedArguments& out)
      : options_(options),
        words_(words),
        out_(out),
        negative_numbers_are_operands_(!has_digit_option(options)),
        options_end_at_operand_(std::getenv("POSIXLY_CORRECT") != nullptr) {
    build_tables();
  }

  std::string run() {
    optind = 0;  // 0, not 1: the C library's parser then also forgets a bundle it was inside
    opterr = 0;  // the messages are the subcommand's, in its own form
    const int argc = static_cast<int>(words_.size()) + 1;
    bool inside_bundle = false;
    for (;;) {
      const int at = optind == 0 ? 1 : optind;
      const bool stand_in =
          !inside_bundle && at < argc && negative_numbers_are_operands_ && looks_like_negative_number(word(at));
      if (stand_in) argv_[static_cast<std::size_t>(at)] = kStandIn;
      const int c = getopt_long(argc, argv_.data(), short_spec_.c_str(), long_options_.data(), nullptr);
      if (stand_in) argv_[static_cast<std::size_t>(at)] = words_[static_cast<std::size_t>(at) - 1];
      const bool was_inside_bundle = inside_bundle;
      // getopt_long stays at a word until its bundle of short options is used up.
      inside_bundle = c != -1 && c != 1 && optind == at;
      if (c == -1) break;
      if (c == 1) {
        out_.operands.push_back(stand_in ? word(at) : std::string_view(optarg));
        if (options_end_at_operand_) break;
        continue;
      }
      if (c == '?' || c == ':') {
        const bool long_word = !was_inside_bundle && word(at).starts_with("--");
        if (long_word) return long_option_problem(word(at), c == ':');
        return c == ':' ? short_option_message("option requires an argument -- '", optopt)
                        : short_option_message("invalid option -- '", optopt);
      }
      if (c == help_value()) {
        out_.help = true;
        return {};
      }
      if (c == version_value()) {
        out_.version = true;
        return {};
      }
      const std::size_t index = c >= kLongOption ? static_cast<std::size_t>(c - kLongOption) : find_short(options_, c);
      out_.options.push_back({index, optarg != nullptr ? std::string_view(optarg) : std::string_view()});
    }
    for (int i = optind == 0 ? 1 : optind; i < argc; ++i) out_.operands.push_back(word(i));
    return {};
  }

 private:
  int help_value() const { return kLongOption + static_cast<int>(options_.size()); }
  int version_value() const { return help_value() + 1; }

  // The word at `index` of getopt_long's vector: words_[index - 1].
  std::string_view word(int index) const { return words_[static_cast<std::size_t>(index) - 1]; }

  void build_tables() {
    // "-": operands come back in turn as the value 1, so that options may
    // follow them; ":": a missing value shows as ':' rather than '?'.
    short_spec_ = "-:";
    for (std::size_t i = 0; i < options_.size(); ++i) {
      const Option& o = options_[i];
      if (o.short_name != 0) {
        short_spec_ += o.short_name;
        if (o.value_name != nullptr) short_spec_ += ':';
      }
      if (o.long_name != nullptr) {
        long_options_.push_back({o.long_name, o.value_name != nullptr ? required_argument : no_argument, nullptr,
                                 kLongOption + static_cast<int>(i)});
      }
    }
    long_options_.push_back({"help", no_argument, nullptr, help_value()});
    long_options_.push_back({"version", no_argument, nullptr, version_value()});
    long_options_.push_back({nullptr, 0, nullptr, 0});
    argv_.push_back(const_cast<char*>("qeutil"));
    argv_.insert(argv_.end(), words_.begin(), words_.end());
    argv_.push_back(nullptr);
  }

  // getopt_long does not say what was wrong with a long option, so the word
  // is matched against the names here as it matches them: an exact name, or
  // else every name the word abbreviates.
  std::string long_option_problem(std::string_view word, bool value_missing) const {
    std::string_view name = word.substr(2);
    name = name.substr(0, name.find('='));
    std::vector<const char*> matches;
    for (const option& o : long_options_) {
      if (o.name == nullptr) break;
      std::string_view candidate = o.name;
      if (candidate == name) {
        matches.assign(1, o.name);
        break;
      }
      if (candidate.starts_with(name)) matches.push_back(o.name);
    }
    std::string shown(word);
    if (matches.empty()) return "unrecognized option '" + shown + "'";
    if (matches.size() > 1) {
      std::string message = "option '" + shown + "' is ambiguous; possibilities:";
      for (const char* m : matches) message += std::string(" '--") + m + "'";
      return message;
    }
    return std::string("option '--") + matches[0] +
           (value_missing ? "' requires an argument" : "' doesn't allow an argument");
  }

  std::span<const Option> options_;
  std::span<char* const> words_;
  ParsedArguments& out_;
  bool negative_numbers_are_operands_;
  bool options_end_at_operand_;
  std::string short_spec_;
  std::vector<option> long_options_;
  std::vector<char*> argv_;  // "qeutil", the words, and the null pointer that ends them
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
  for (const Option& option : options) names.push_back(option_names(option));
  for (const char* common : {"      --help", "      --version"}) names.emplace_back(common);
  std::size_t width = 0;
  for (const std::string& n : names) width = std::max(width, n.size() + 2);
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += names[i];
    text.append(width - names[i].size(), ' ');
    if (i < options.size()) {
      text += options[i].help;
    } else {
      text += i == options.size() ? "show this help and exit" : "show the version and exit";
    }
    text += '\n';
  }
  return text;
}

}  // namespace qetool
