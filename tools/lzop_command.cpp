// lzop -d / -t: decompress or test files of the lzop tool. A decompressed
// file appears under its name only when the whole input checked out; a
// device or a FIFO named as the output, and standard output, receive the
// data block by block as each block checks out, as with lzop.
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli.h"
#include "io.h"
#include "lzop_container.h"
#include "output_file.h"

namespace qetool {
namespace {

// These values are positions in kOptions, so both lists have to keep the same order.
enum OptionIndex : std::size_t { kDecompress, kTest, kStdout, kOutput, kForce, kProgress };

constexpr Option kOptions[] = {
    {'d', "decompress", nullptr, "decompress each FILE.lzo to FILE (or to OUT)"},
    {'t', "test", nullptr, "check each FILE's structure and checksums; write nothing"},
    {'c', "stdout", nullptr, "with -d: write to standard output"},
    {'o', "output", "OUT", "with -d and one FILE: write to OUT (- for standard output)"},
    {'f', "force", nullptr, "overwrite an existing output file"},
    {0, "progress", nullptr, "show a progress bar on standard error when it is a terminal"},
};

// Adapts Input to the callback of lzop::Source, with `opaque` carrying the Input. Both sides agree
// on 0 for the end and -1 with errno set, so the result passes through unchanged. The input is
// thus read piece by piece, not mapped.
ssize_t read_input(void* opaque, void* buffer, std::size_t size) {
  return static_cast<Input*>(opaque)->read(buffer, size);
}

// What the command line asks for, the same for each operand. LzopFile keeps a reference to it, so
// the Job must outlive the files it is used for.
struct Job {
  bool test = false;
  bool force = false;
  bool progress = false;
  bool to_stdout = false;  // -c, or -o -
  std::string output;      // empty: from the input's name
};

// Handles one operand: run_lzop() makes a new object for each and calls run() once. Failures leave
// through fail() or system_fail(), which discard the output file, report the error and return the
// false that run() passes on.
class LzopFile {
 public:
  LzopFile(Context& context, const Job& job) : context_(context), job_(job) {}

  bool run(std::string_view name) {
    name_ = std::string(name);
    if (int error = input_.open(name); error != 0) return system_fail(quoted(name), error);
    // The output is opened after the input, so an input that cannot be opened leaves no trace of
    // an output.
    if (!job_.test && !open_output()) return false;
    lzop::Reader reader({&input_, read_input});
    Progress progress(job_.progress, name, input_.size());
    lzop::Header header;
    lzop::Status status = reader.read_header(header);
    if (status == lzop::Status::kOk && file_.descriptor() >= 0) {
      // Mode and time come from the first member's header alone, as later headers are read inside
      // the loop. The mask keeps the permission bits and drops set-user-ID, set-group-ID and
      // sticky; a time that is not positive is passed as -1.
      file_.set_metadata(header.mode & 0777, header.mtime > 0 ? header.mtime : -1);
    }
    std::uint64_t shown = 0;
    // The outer loop runs over members, the inner one over blocks. The inner loop stops at kEnd or
    // kError; after kEnd the next header is tried, and a kEnd from that means the whole input was
    // read. A file of two members thus gives kEnd three times, twice from read_block() and once
    // from read_header().
    while (status == lzop::Status::kOk) {
      std::span<const std::uint8_t> block;
      while ((status = reader.read_block(block)) == lzop::Status::kOk) {
        // When testing, out_fd_ stays -1: blocks are still decompressed and checked, but go
        // nowhere.
        if (out_fd_ >= 0) {
          if (int error = write_all(out_fd_, block.data(), block.size()); error != 0) return write_failed(error);
        }
        // The total is the compressed file's size, so progress counts input bytes, not
        // block.size(). If the offset moves from 1000 to 5000 over a block, the bar advances by
        // 4000.
        progress.advance(reader.input_offset() - shown);
        shown = reader.input_offset();
      }
      if (status == lzop::Status::kEnd) status = reader.read_header(header);
    }
    // The bar is cleared before a message can land on the same terminal line.
    progress.finish();
    if (status == lzop::Status::kError) return fail(quoted(name) + ": " + reader.error());
    if (file_.descriptor() >= 0) {
      int error = file_.commit();
      // The hint about -f makes sense only without it; with -f, EEXIST is reported like other
      // errors.
      if (error == EEXIST && !job_.force) return fail(already_exists());
      if (error != 0) return system_fail("cannot write " + quoted(output_name_), error);
    }
    if (job_.test) std::printf("%s: OK\n", name_.c_str());
    return true;
  }

 private:
  bool open_output() {
    if (job_.to_stdout) {
      // Blocks go straight to descriptor 1, not through stdio, and write_failed() takes this
      // number to mean that there is no file name to give.
      out_fd_ = 1;
      return true;
    }
    output_name_ = job_.output;
    if (output_name_.empty()) {
      // A name of just ".lzo" is refused too, since cutting off four characters would leave
      // nothing; "a.lzo" becomes "a".
      if (name_.size() <= 4 || !name_.ends_with(".lzo")) {
        return fail(quoted(name_) + ": the name does not end in .lzo; name the output with -o");
      }
      output_name_ = name_.substr(0, name_.size() - 4);
    }
    // Checked here, before any work, and again when a new file is put in
    // place, in case one appears meanwhile.
    int error = file_.open(output_name_, job_.force ? OutputFile::Existing::kReplace : OutputFile::Existing::kRefuse);
    if (error == EEXIST) return fail(already_exists());
    if (error == EISDIR) return system_fail("cannot write " + quoted(output_name_), error);
    if (error != 0) return system_fail("cannot create " + quoted(output_name_), error);
    out_fd_ = file_.descriptor();
    return true;
  }

  bool write_failed(int error) {
    std::string what = "write error";
    if (out_fd_ != 1) {
      what += " on ";
      what += quoted(output_name_);
    }
    return system_fail(what, error);
  }

  std::string already_exists() const { return quoted(output_name_) + " already exists (-f overwrites it)"; }

  bool fail(const std::string& message) {
    // This is also reached when file_ was not opened, as in a test or after a failed
    // input_.open().
    file_.discard();
    context_.error(message);
    return false;
  }

  bool system_fail(const std::string& what, int error) {
    // The error travels as a value, so whatever discard() does to errno cannot change the message.
    file_.discard();
    context_.system_error(what, error);
    return false;
  }

  Context& context_;
  const Job& job_;
  std::string name_;
  std::string output_name_;
  Input input_;
  OutputFile file_;
  int out_fd_ = -1;
};

}  // namespace

int run_lzop(Context& context) {
  std::optional<ParsedArguments> parsed = context.parse(
      kOptions,
      "qeutil lzop -d [-f] FILE.lzo [-o OUT]\n       qeutil lzop -dc FILE.lzo...\n       qeutil lzop -t FILE.lzo...",
      "Decompress (-d) or test (-t) files in the format of the lzop tool, checking\n"
      "the header, every block's sizes and the checksums its flags ask for. On any\n"
      "damage the file is named with the block and what was wrong, the exit status\n"
      "is 1, and no output file is left under the final name. A device or a FIFO\n"
      "named as OUT is written in place, and is replaced by nothing.");
  if (!parsed) return context.status();
  const ParsedArguments& args = *parsed;
  Job job;
  job.test = args.has(kTest);
  job.force = args.has(kForce);
  job.progress = args.has(kProgress);
  job.output = std::string(args.last(kOutput));
  // Equal values mean that both options or neither were given.
  if (job.test == args.has(kDecompress)) return context.usage_error("give exactly one of -d and -t");
  if (args.operands.empty()) return context.usage_error("no FILE given");
  if (args.has(kStdout) && args.has(kOutput)) return context.usage_error("-c and -o exclude each other");
  if (args.has(kOutput) && (job.test || args.operands.size() != 1)) {
    return context.usage_error("-o goes with -d and a single FILE");
  }
  // An empty job.output stands for a name derived from the input, so an empty argument to -o has
  // to be caught before it is taken for that.
  if (args.has(kOutput) && job.output.empty()) return context.usage_error("-o needs a file name");
  job.to_stdout = args.has(kStdout) || job.output == "-";
  bool failed = false;
  for (std::string_view name : args.operands) {
    // Standard input has no name to derive an output from. Only this operand fails; the loop goes
    // on with the others.
    if (name == "-" && !job.test && !job.to_stdout && job.output.empty()) {
      failed = true;
      context.usage_error("standard input needs -c or -o OUT");
      continue;
    }
    LzopFile file(context, job);
    if (!file.run(name)) failed = true;
  }
  // The OK lines of -t go through stdio's buffer, so a failure to write them may show only here
  // and must still change the exit status.
  if (context.finish_stdout() != kExitSuccess) failed = true;
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace qetool
