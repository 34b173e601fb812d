// md5sum, sha1sum, sha224sum, sha256sum: the output, check mode and exit
// statuses of the coreutils tools of the same names, files streamed through
// one fixed buffer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "io.h"
#include "qeutil/md5.h"
#include "qeutil/memory.h"
#include "qeutil/sha.h"

namespace qetool {
namespace {

// sha_bits selects the library's functions throughout Hasher and is also the variant handed to
// qe_sha_init. digest_size counts bytes, so a checksum has twice as many hexadecimal digits.
struct Algorithm {
  const char* tag;  // the name in "--tag" lines, e.g. "SHA256"
  int sha_bits;     // 0 for MD5
  std::size_t digest_size;
};

constexpr Algorithm kMd5{"MD5", 0, 16};
constexpr Algorithm kSha1{"SHA1", 160, 20};
constexpr Algorithm kSha224{"SHA224", 224, 28};
constexpr Algorithm kSha256{"SHA256", 256, 32};

// A digest context of the size the library exports, from its allocator.
class Hasher {
 public:
  // The allocation can fail, and a constructor has no status to return: valid() has to be checked
  // before start().
  explicit Hasher(const Algorithm& algorithm)
      : algorithm_(algorithm),
        context_(qe_malloc(static_cast<std::uint32_t>(algorithm.sha_bits == 0 ? qe_md5_size : qe_sha_size))) {
  }
  ~Hasher() { qe_free(context_); }
  // A copy would share the context, and both destructors would free it.
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  bool valid() const { return context_ != nullptr; }

  // Also serves as the reset between files, so one context does for the whole run, even after a
  // file that failed halfway.
  void start() {
    if (algorithm_.sha_bits == 0) {
      qe_md5_init(md5());
    } else {
      qe_sha_init(sha(), algorithm_.sha_bits);
    }
  }
  void update(const std::uint8_t* data, std::size_t size) {
    // Pieces are at most kMapWindow bytes, within both functions' size types.
    if (algorithm_.sha_bits == 0) {
      qe_md5_update(md5(), data, static_cast<int>(size));
    } else {
      qe_sha_update(sha(), data, static_cast<unsigned>(size));
    }
  }
  std::string finish_hex() {
    // 32 bytes hold the longest digest here, SHA-256. For the shorter ones the loop below reads
    // just the first digest_size bytes.
    std::uint8_t digest[32];
    if (algorithm_.sha_bits == 0) {
      qe_md5_final(md5(), digest);
    } else {
      qe_sha_final(sha(), digest);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < algorithm_.digest_size; ++i) {
      // The high half of the byte comes first: 0x3f becomes "3f".
      hex += kDigits[digest[i] >> 4];
      hex += kDigits[digest[i] & 15];
    }
    return hex;
  }

 private:
  // The memory was sized for one of the two context types, so each cast is valid just in the
  // matching sha_bits branch.
  QeMd5Context* md5() { return static_cast<QeMd5Context*>(context_); }
  QeShaContext* sha() { return static_cast<QeShaContext*>(context_); }

  // A reference, not a copy: the Algorithm must outlive the Hasher, as the constants above do.
  const Algorithm& algorithm_;
  void* context_;
};

struct Settings {
  bool binary = false;
  // Kept apart from `binary` because -t leaves that false, yet --check has to refuse -t as well as
  // -b.
  bool mode_given = false;  // -b or -t
  bool tag = false;
  bool progress = false;
  // check mode
  bool check = false;
  bool quiet = false;
  bool status_only = false;
  bool strict = false;
  bool warn = false;
  bool ignore_missing = false;
};

class HashCommand {
 public:
  HashCommand(Context& context, const Algorithm& algorithm, const Settings& settings)
      : context_(context),
        algorithm_(algorithm),
        settings_(settings),
        hasher_(algorithm),
        buffer_(kReadPiece),
        out_(1) {}

  // Handles the names in order and goes on after a failure; failed_ remembers it for the exit
  // status. In check mode each name is a list of checksums, otherwise a file to hash.
  int run(const std::vector<std::string_view>& operands) {
    // Must come before the first file, since start() would use the null context.
    if (!hasher_.valid()) {
      context_.error("out of memory");
      return kExitFailure;
    }
    std::vector<std::string_view> names = operands;
    if (names.empty()) names.push_back("-");
    for (std::string_view name : names) {
      if (settings_.check) {
        check_list(name);
      } else {
        print_digest(name);
      }
    }
    if (int error = out_.flush(); error != 0) {
      context_.system_error("write error", error);
      failed_ = true;
    }
    return failed_ ? kExitFailure : kExitSuccess;
  }

 private:
  // Hashes the file `name` into `hex`; returns 0 or the errno value.
  int digest_file(std::string_view name, std::string& hex) {
    hasher_.start();
    int error = stream_file(
        context_, name, settings_.progress, buffer_,
        [this](const std::uint8_t* data, std::size_t size) { hasher_.update(data, size); }, &out_);
    if (error == 0) hex = hasher_.finish_hex();
    return error;
  }

  // Writes a file name, escaped or as it is. An escaped name has "\\" for a
  // backslash and "\\n" and "\\r" for the line breaks, as with the coreutils
  // tools, so that a check line cannot be cut or shortened by the name.
  void write_name(std::string_view name, bool escape) {
    for (char c : name) {
      if (escape && c == '\\') {
        out_.write("\\\\");
      } else if (escape && c == '\n') {
        out_.write("\\n");
      } else if (escape && c == '\r') {
        out_.write("\\r");
      } else {
        out_.put(c);
      }
    }
  }

  void print_digest(std::string_view name) {
    std::string hex;
    if (int error = digest_file(name, hex); error != 0) {
      out_.flush();
      context_.system_error(quoted(name), error);
      failed_ = true;
      return;
    }
    // A line with an escaped name starts with a backslash.
    bool escape = name.find_first_of("\\\n\r") != std::string_view::npos;
    if (escape) out_.put('\\');
    if (settings_.tag) {
      out_.write(algorithm_.tag);
      out_.write(" (");
      write_name(name, escape);
      out_.write(") = ");
      out_.write(hex);
    } else {
      out_.write(hex);
      out_.write(settings_.binary ? " *" : "  ");
      write_name(name, escape);
    }
    out_.put('\n');
  }

  // --- check mode ----------------------------------------------------------

  struct Entry {
    std::string name;
    std::string hex;
  };

  // Empty text passes, so the callers fix the length themselves. NUL needs its own test because
  // strchr also finds the terminator of the digit string.
  static bool is_hex(std::string_view text) {
    for (char c : text) {
      if (std::strchr("0123456789abcdefABCDEF", c) == nullptr || c == '\0') return false;
    }
    return true;
  }

  static bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      if (++i == text.size()) return false;
      if (text[i] == '\\') {
        out += '\\';
      } else if (text[i] == 'n') {
        out += '\n';
      } else if (text[i] == 'r') {
        out += '\r';
      } else {
        return false;
      }
    }
    return true;
  }

  static std::string_view skip_blanks(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    // Text of blanks alone gives an empty view, so the starts_with and length tests of the callers
    // fail without a special case.
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
  }

  // What follows "MD5" in "MD5 (name) = hex": an optional space, "(", the
  // name up to the last ")", blanks, "=", blanks and the digest to the end.
  bool parse_tagged(std::string_view line, Entry& entry) const {
    if (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with('(')) return false;
    line.remove_prefix(1);
    // Searching from the end keeps names with parentheses whole: "(a) b) = ..." gives the name "a)
    // b".
    std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) return false;
    std::string_view rest = skip_blanks(line.substr(close + 1));
    if (!rest.starts_with('=')) return false;
    std::string_view hex = skip_blanks(rest.substr(1));
    // The digest must fill the rest of the line exactly; even a trailing space makes the length
    // wrong.
    if (hex.size() != algorithm_.digest_size * 2 || !is_hex(hex)) return false;
    entry.name.assign(line.substr(0, close));
    entry.hex.assign(hex);
    return true;
  }

  // "hex  name" or "hex *name" (the blank may be a tab), or "hex name" with a
  // single blank. A list may use only one of the two forms, and the first
  // plain line decides which, so that a file whose name starts with a space
  // or "*" cannot pass for another; the choice holds for the rest of the run.
  bool parse_plain(std::string_view line, Entry& entry) {
    std::size_t hex_size = algorithm_.digest_size * 2;
    // The shortest line has the digest, one blank and a name of one character: 34 characters for
    // MD5. This also keeps the indexing below inside the line.
    if (line.size() < hex_size + 2) return false;
    std::string_view hex = line.substr(0, hex_size);
    if ((line[hex_size] != ' ' && line[hex_size] != '\t') || !is_hex(hex)) return false;
    std::string_view name = line.substr(hex_size + 1);
    // `name` still holds the second column here, if there is one. A single remaining character has
    // to be the name itself, since taking it as a marker would leave no name.
    bool single_blank = name.size() == 1 || (name[0] != ' ' && name[0] != '*');
    if (single_blank) {
      // Once a line with two columns has been seen, one with a single blank counts as improperly
      // formatted.
      if (plain_form_ == PlainForm::kTwoColumns) return false;
      plain_form_ = PlainForm::kSingleBlank;
    } else if (plain_form_ != PlainForm::kSingleBlank) {
      // "hex *a" names the file "a" here. Had an earlier line settled on a single blank, this
      // branch would be skipped and the name would stay "*a".
      plain_form_ = PlainForm::kTwoColumns;
      name.remove_prefix(1);
    }
    entry.hex.assign(hex);
    entry.name.assign(name);
    return true;
  }

  bool parse_line(std::string_view line, Entry& entry) {
    line = skip_blanks(line);
    // The leading backslash says that the name is escaped; it has to go before the tag or digest
    // can be recognised.
    bool escaped = line.starts_with('\\');
    if (escaped) line.remove_prefix(1);
    std::string_view tag = algorithm_.tag;
    // The tags begin with "M" or "S", which are not hexadecimal digits, so a valid plain line
    // cannot be mistaken for a tagged one.
    bool parsed =
        line.starts_with(tag) ? parse_tagged(line.substr(tag.size()), entry) : parse_plain(line, entry);
    if (!parsed) return false;
    if (escaped) {
      // unescape() clears its output before reading, so it needs a separate copy of the name as
      // its source.
      std::string raw = entry.name;
      if (!unescape(raw, entry.name)) return false;
    }
    return true;
  }

  static bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Lists may hold upper-case digits while finish_hex() gives lower case, so "3F" has to equal
      // "3f".
      auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  // The verdict on one file. Its name is escaped only when it holds a line
  // feed, which is what the coreutils tools look at here.
  void report(const std::string& name, const char* verdict) {
    // Here a line break alone turns escaping on: a name with just a backslash is printed as it is,
    // unlike in print_digest().
    bool escape = name.find('\n') != std::string::npos;
    if (escape) out_.put('\\');
    write_name(name, escape);
    out_.write(": ");
    out_.write(verdict);
    out_.put('\n');
  }

  void check_entry(const Entry& entry) {
    std::string hex;
    int error = digest_file(entry.name, hex);
    if (error != 0) {
      // Returns before a counter changes, so a skipped file is neither unreadable nor verified;
      // check_list() depends on this to notice that nothing was verified.
      if (settings_.ignore_missing && error == ENOENT) return;
      out_.flush();
      context_.system_error(quoted(entry.name), error);
      // The system's reason goes to standard error even with --status, which suppresses just the
      // verdict line on standard output.
      ++unreadable_;
      if (!settings_.status_only) report(entry.name, "FAILED open or read");
      return;
    }
    // Counts files that could be read, whether or not they match; mismatched_ is the part of them
    // that failed.
    ++verified_;
    if (same_hex(hex, entry.hex)) {
      if (!settings_.quiet && !settings_.status_only) report(entry.name, "OK");
    } else {
      ++mismatched_;
      if (!settings_.status_only) report(entry.name, "FAILED");
    }
  }

  void warn_count(std::size_t count, const char* one, const char* many) {
    if (count == 0) return;
    char message[160];
    std::snprintf(message, sizeof message, "WARNING: %zu %s", count, count == 1 ? one : many);
    context_.error(message);
  }

  void check_list(std::string_view list_name) {
    Input list;
    // The words "standard input" contain a space, so quoted() puts them in quotes in messages.
    std::string shown = list_name == "-" ? quoted("standard input") : quoted(list_name);
    if (int error = list.open(list_name); error != 0) {
      context_.system_error(shown, error);
      failed_ = true;
      return;
    }
    // The counts are for one list and start over with each. failed_ and plain_form_ carry over to
    // the lists that follow.
    unreadable_ = mismatched_ = verified_ = 0;
    std::size_t improper = 0, proper = 0, line_number = 0;
    std::string line;
    std::vector<char> piece(64 * 1024);
    bool read_failed = false;
    auto handle_line = [&]() {
      // Counted before blank lines and comments are skipped, so that the number in a warning is
      // the line's place in the list.
      ++line_number;
      // Lists with CR LF line ends would otherwise fail, as the CR would become part of the name
      // or digest.
      if (line.ends_with('\r')) line.pop_back();
      if (line.empty() || line[0] == '#') return;
      Entry entry;
      // Standard input cannot be both the list and a file in it.
      if (!parse_line(line, entry) || (list_name == "-" && entry.name == "-")) {
        ++improper;
        if (settings_.warn) {
          out_.flush();
          char where[64];
          std::snprintf(where, sizeof where, ": %zu: improperly formatted %s checksum line", line_number,
                        algorithm_.tag);
          context_.error(shown + where);
        }
        return;
      }
      // Counted before the file is opened: a well-formed line for an unreadable file still makes
      // this a proper list.
      ++proper;
      check_entry(entry);
    };
    for (;;) {
      ssize_t n = list.read(piece.data(), piece.size());
      if (n < 0) {
        out_.flush();
        context_.system_error(shown, errno);
        read_failed = true;
        break;
      }
      if (n == 0) break;
      // `line` lives outside the read loop, so a line cut by the end of one piece is completed
      // from the next.
      for (ssize_t i = 0; i < n; ++i) {
        if (piece[static_cast<std::size_t>(i)] == '\n') {
          handle_line();
          line.clear();
        } else {
          line += piece[static_cast<std::size_t>(i)];
        }
      }
    }
    // The last line may lack its line break, in which case the loop has not handled it yet.
    if (!line.empty()) handle_line();
    out_.flush();
    // A list that could not be read to its end fails at once, without summaries that would cover
    // just part of it.
    if (read_failed) {
      failed_ = true;
      return;
    }
    // A list without a single usable line is an error even without --strict; otherwise an empty or
    // unrelated file would pass as checked.
    if (proper == 0) {
      context_.error(shown + ": no properly formatted checksum lines found");
      failed_ = true;
      return;
    }
    if (!settings_.status_only) {
      warn_count(improper, "line is improperly formatted", "lines are improperly formatted");
      warn_count(unreadable_, "listed file could not be read", "listed files could not be read");
      warn_count(mismatched_, "computed checksum did NOT match", "computed checksums did NOT match");
    }
    // With --ignore-missing, a list whose files are all absent would otherwise succeed without a
    // checksum having been compared.
    if (settings_.ignore_missing && verified_ == 0) {
      context_.error(shown + ": no file was verified");
      failed_ = true;
    }
    // Improper lines beside proper ones cause warnings but no failure unless --strict is given.
    // failed_ is just ever raised, so a later good list cannot hide this one.
    if (unreadable_ > 0 || mismatched_ > 0 || (settings_.strict && improper > 0)) failed_ = true;
  }

  Context& context_;
  const Algorithm& algorithm_;
  const Settings& settings_;
  Hasher hasher_;
  std::vector<std::uint8_t> buffer_;
  Writer out_;
  bool failed_ = false;
  // Undecided until the first plain line that parse_plain() accepts; tagged lines do not touch it.
  enum class PlainForm { kUndecided, kTwoColumns, kSingleBlank } plain_form_ = PlainForm::kUndecided;
  std::size_t unreadable_ = 0, mismatched_ = 0, verified_ = 0;
};

// These are positions in kOptions, compared with option.index in run_hash(), so the two lists must
// keep the same order.
enum OptionIndex : std::size_t {
  kBinary,
  kCheck,
  kTag,
  kText,
  kIgnoreMissing,
  kQuiet,
  kStatus,
  kStrict,
  kWarn,
  kProgress
};

constexpr Option kOptions[] = {
    {'b', "binary", nullptr, "read in binary mode (marks names with '*'; no other effect)"},
    {'c', "check", nullptr, "read checksums from the FILEs and check them"},
    {0, "tag", nullptr, "print BSD-style lines: ALGORITHM (FILE) = DIGEST"},
    {'t', "text", nullptr, "read in text mode (the default)"},
    {0, "ignore-missing", nullptr, "with --check: skip files that do not exist"},
    {0, "quiet", nullptr, "with --check: do not print OK for each verified file"},
    {0, "status", nullptr, "with --check: print nothing; the exit status tells"},
    {0, "strict", nullptr, "with --check: fail on improperly formatted lines"},
    {'w', "warn", nullptr, "with --check: warn about improperly formatted lines"},
    {0, "progress", nullptr, "show a progress bar on standard error when it is a terminal"},
};

int run_hash(Context& context, const Algorithm& algorithm) {
  std::string usage = "qeutil " + std::string(context.name()) + " [OPTION]... [FILE]...";
  std::string description = "Print or check " + std::string(algorithm.tag) +
                            " checksums. With no FILE, or when FILE is -, read standard input.\n"
                            "Output and check lines are those of the coreutils tool of the same name.\n"
                            "Exit status: 0 when every file was read (and, with --check, matched), else 1.";
  std::optional<ParsedArguments> parsed = context.parse(kOptions, usage, description);
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  Settings settings;
  // The options are applied one after the other, so a later one overrides an earlier one: -b
  // followed by -t leaves `binary` false.
  for (const GivenOption& option : args.options) {
    switch (option.index) {
      case kBinary:
        settings.binary = settings.mode_given = true;
        break;
      case kText:
        settings.binary = false;
        settings.mode_given = true;
        break;
      case kCheck:
        settings.check = true;
        break;
      case kTag:  // BSD-style lines come from binary mode: a later -t refuses them
        settings.tag = settings.binary = settings.mode_given = true;
        break;
      case kIgnoreMissing:
        settings.ignore_missing = true;
        break;
      // --quiet, --status and --warn each cancel the other two, as with coreutils.
      case kQuiet:
        settings.quiet = true;
        settings.status_only = settings.warn = false;
        break;
      case kStatus:
        settings.status_only = true;
        settings.quiet = settings.warn = false;
        break;
      case kStrict:
        settings.strict = true;
        break;
      case kWarn:
        settings.warn = true;
        settings.quiet = settings.status_only = false;
        break;
      case kProgress:
        settings.progress = true;
        break;
      default:
        break;
    }
  }
  // --tag sets `binary`, so this is true just when -t came after it: "--tag -t" is refused, "-t
  // --tag" is accepted.
  if (settings.tag && settings.mode_given && !settings.binary)
    return context.usage_error("--tag does not support --text mode");
  // Must precede the next test: --tag also sets mode_given, so --check --tag would otherwise be
  // blamed on --binary and --text.
  if (settings.check && settings.tag)
    return context.usage_error("the --tag option is meaningless when verifying checksums");
  if (settings.check && settings.mode_given)
    return context.usage_error("the --binary and --text options are meaningless when verifying checksums");
  // Looks at the final settings, after the options that cancel each other have done so. The one
  // set last remains true, so using them without --check is still noticed.
  bool check_only =
      settings.ignore_missing || settings.quiet || settings.status_only || settings.strict || settings.warn;
  if (!settings.check && check_only)
    return context.usage_error("--ignore-missing, --quiet, --status, --strict and --warn need --check");
  // The command keeps references to `algorithm` and `settings`; both outlive it, as it is a
  // temporary that ends with this statement.
  return HashCommand(context, algorithm, settings).run(args.operands);
}

}  // namespace

int run_md5sum(Context& context) { return run_hash(context, kMd5); }
int run_sha1sum(Context& context) { return run_hash(context, kSha1); }
int run_sha224sum(Context& context) { return run_hash(context, kSha224); }
int run_sha256sum(Context& context) { return run_hash(context, kSha256); }

}  // namespace qetool
