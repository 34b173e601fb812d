// The output file of a subcommand that writes a file: it never leaves a
// partial file under its name and never turns what is not a regular file
// into one.
#ifndef QEUTIL_TOOLS_OUTPUT_FILE_H
#define QEUTIL_TOOLS_OUTPUT_FILE_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace qetool {

// What is at the output's name decides how it is written:
// - nothing, or a regular file: the output is written under a temporary
//   name in the same directory, made unique by mkostemp, and renamed to its
//   name by commit(). A symbolic link is followed to the file it names,
//   which is the one replaced, so the link stays. Dropped without commit (or
//   when a signal such as SIGINT, SIGTERM or SIGHUP ends the process) the
//   temporary file is removed; up to eight may be pending at once, and a
//   signal removes all of them. A signal ignored from the start stays
//   ignored.
// - a character or block device, a FIFO, a socket, or the file that standard
//   output writes to: it is opened and written in place, and commit() only
//   closes it. What is opened must be what was looked at, so that a file
//   that took the name in between is never written in place.
// - a directory: refused.
class OutputFile {
 public:
  // What becomes of a file that already has the name.
  enum class Existing { kReplace, kRefuse };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output `name`; returns 0 or the errno value: EISDIR for a
  // directory, EEXIST for anything at the name when `existing` is kRefuse,
  // EAGAIN when what has the name changes each time it is looked at.
  // Opening a FIFO waits for a reader, as opening it always does.
  int open(const std::string& name, Existing existing);
  int descriptor() const { return fd_; }
  // Whether the output is written in place rather than renamed at the end:
  // what is written then reaches the reader at once, so a caller that must
  // not give out partial output holds it until it is complete.
  bool in_place() const { return in_place_; }
  // Sets the permission bits (0: those of the file replaced, else of a new
  // file, 0666 without the umask's bits) and the modification time (seconds
  // since the epoch; negative for none) that a renamed file gets on commit.
  // An output written in place keeps its own.
  void set_metadata(unsigned mode, std::int64_t mtime);
  // Completes the output; returns 0 or the errno value. With kRefuse a file
  // that has the name by then, even one that appeared while the output was
  // written, is kept: the result is EEXIST and the temporary file is removed.
  // With kReplace only a regular file is replaced: anything else that took
  // the name meanwhile is kept in the same way (EISDIR for a directory).
  int commit();
  // Drops the output: removes the temporary file, or closes the one in place.
  void discard();
  // The name a committed file was given: the output's, or that of the file
  // its symbolic link names; empty for an output written in place.
  const std::string& placed_name() const { return final_name_; }

 private:
  // open() returns this when what has the name changed while it was opened.
  static constexpr int kChanged = -1;

  // Opens `name` in place if it is still the file `looked_at`, emptied when
  // `empty` says so; returns 0, kChanged or the errno value.
  int open_in_place(const std::string& name, const struct stat& looked_at, bool empty);
  int open_standard_output();
  // Opens a temporary file for the output `name`, to be renamed onto what
  // its links lead to: the regular file `replaced`, or nothing yet (null).
  int open_replacement(const std::string& name, const struct stat* replaced);
  int create_temporary(const std::string& final_name);
  void apply_metadata();

  int fd_ = -1;
  bool in_place_ = false;
  Existing existing_ = Existing::kReplace;
  std::string temp_name_;
  std::string final_name_;
  unsigned mode_ = 0;  // 0: none set
  int replaced_mode_ = -1;  // the permission bits of the file replaced, -1 for none
  std::int64_t mtime_ = -1;
  int watch_slot_ = -1;  // where the signal handler finds the temporary name
};

}  // namespace qetool

#endif  // QEUTIL_TOOLS_OUTPUT_FILE_H
