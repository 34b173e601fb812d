// Applications may define printf (some gettext headers do) or other plain words
// as macros before including the header; its attributes must not be caught.
#define printf qe_test_printf_macro
// Both macros end right after the header, so that the standard headers below and the parameters
// named format in this test keep their own meaning.
#define format qe_test_format_macro
#include "qeutil/log.h"
#undef printf
#undef format

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stderr_capture.h"

namespace {

using qe_test::StderrCapture;

using namespace std::string_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A log context of the framework's shape: the class pointer first.
struct Context {
  const QeLogClass* log_class;
};

const QeLogClass kNamedClass{"named", [](void*) -> const char* { return "named"; }};
Context named{&kNamedClass};
Context other_named{&kNamedClass};

// Writes the prefix that the sink is expected to put before a line. A very long name is cut by the
// buffer at 2047 bytes, which still leaves more than the 1023 that a whole line may hold, so
// comparisons of the cut line stay exact.
std::string prefix(const char* name, const void* context) {
  char text[2048];
  std::snprintf(text, sizeof text, "[%s @ %p]", name, context);
  return text;
}

std::string prefix(const Context& context) { return prefix("named", &context); }

// count is the number of suppressed copies, not of all copies: a line logged three times is
// written once and then gives notice(2). The wording stays "times" for a count of 1.
std::string notice(int count) { return "    Last message repeated " + std::to_string(count) + " times\n"; }

// The first message of the process is logged before any test runs, while the
// sink is still in the state the library was loaded with.
struct LoadState {
  std::int32_t level;
  std::string output;
};

// Reads the level before anything is logged, then tries one message at 32 and one at 33, the two
// sides of the expected initial threshold. It must not set the level or the callback itself, or
// the load-time state would go untested.
LoadState log_first_messages() {
  LoadState state{qe_log_get_level(), {}};
  StderrCapture capture;
  qe_log(&named, 32, "first\n");
  qe_log(&named, 33, "hidden\n");
  state.output = capture.take();
  return state;
}

// Initialised before main, and so before any fixture resets the sink. Objects in one source file
// are initialised in the order of their definitions, so this must stay below the context that it
// logs with.
const LoadState load_state = log_first_messages();

TEST(LogLoad, FirstMessageOfTheProcessHasItsPrefix) {
  EXPECT_EQ(load_state.level, 32);
  EXPECT_EQ(load_state.output, prefix(named) + "first\n");
}

// Puts the sink after a complete line that no test logs: no pending repeats,
// and the next line gets a prefix.
void sync_sink() {
  // The number makes each synchronising line differ from the one before it; two equal ones in a
  // row would count as a repeat and leave a notice pending for the next test.
  static int generation = 0;
  qe_log_set_callback(qe_log_default_callback);
  qe_log_set_level(32);
  // Must exist before the message below: a repeat notice left over from the previous test comes
  // out ahead of that message and has to vanish with it.
  StderrCapture discard;
  qe_log(nullptr, 0, "sync %d\n", ++generation);
}

// Callback and threshold belong to the whole process, so each test starts from a synchronised sink
// and puts both back afterwards, even when it has failed.
class LogSink : public testing::Test {
 protected:
  void SetUp() override { sync_sink(); }
  void TearDown() override {
    qe_log_set_callback(qe_log_default_callback);
    qe_log_set_level(32);
  }
};

TEST_F(LogSink, ThresholdIsInclusive) {
  struct Case {
    std::int32_t threshold, level;
    bool shown;
  };
  const Case cases[] = {
      {32, 32, true},     {32, 33, false},   {32, kMin, true},   {-8, -8, true},
      {-8, 0, false},     {-8, -9, true},    {kMin, kMin, true}, {kMin, kMin + 1, false},
      {kMax, kMax, true}, {kMax, kMin, true}, {0, kMax, false},
  };
  // Counts dropped messages too, so no two lines of the loop are equal and none can disappear as a
  // repeat instead of by its level.
  int serial = 0;
  for (const Case& c : cases) {
    // Each case runs twice, once through the setter and once by assigning the exported variable,
    // since both have to reach the same threshold.
    for (bool direct : {false, true}) {
      if (direct) {
        qe_log_level = c.threshold;
      } else {
        qe_log_set_level(c.threshold);
      }
      EXPECT_EQ(qe_log_get_level(), c.threshold);
      EXPECT_EQ(qe_log_level, c.threshold);
      StderrCapture capture;
      qe_log(nullptr, c.level, "case %d\n", ++serial);
      const std::string expected = c.shown ? "case " + std::to_string(serial) + "\n" : "";
      EXPECT_EQ(capture.take(), expected) << c.threshold << " " << c.level << " direct " << direct;
    }
  }
}

TEST_F(LogSink, PrefixOnlyAtTheStartOfALine) {
  StderrCapture capture;
  qe_log(&named, 0, "abc");
  qe_log(&named, 0, "def\n");
  qe_log(&named, 0, "ghi\n");
  qe_log(&other_named, 0, "%s", "ghi\n");
  EXPECT_EQ(capture.take(), prefix(named) + "abcdef\n" + prefix(named) + "ghi\n" + prefix(other_named) + "ghi\n");
}

// The sink keeps one line for the whole process: what another context (or
// thread) logs between the pieces of a line continues that line.
TEST_F(LogSink, MessageBetweenThePiecesOfALineLandsInsideIt) {
  StderrCapture capture;
  qe_log(&named, 0, "A starts a line, ");
  qe_log(&other_named, 0, "B logs a whole line\n");
  qe_log(&named, 0, "A ends it\n");
  EXPECT_EQ(capture.take(), prefix(named) + "A starts a line, B logs a whole line\n" + prefix(named) + "A ends it\n");
}

TEST_F(LogSink, RepeatNoticeComesOnlyBeforeTheNextDifferentLine) {
  {
    StderrCapture capture;
    for (int i = 0; i < 3; i++) qe_log(&named, 0, "x\n");
    EXPECT_EQ(capture.take(), prefix(named) + "x\n");
  }
  // Opened only after the three copies, when two of them are already suppressed without a notice.
  // The fourth copy raises the count to 3, y releases notice(3), the second y is suppressed, and z
  // releases notice(1).
  StderrCapture capture;
  qe_log(&named, 0, "x\n");
  qe_log(&named, 0, "y\n");
  qe_log(&named, 0, "y\n");
  qe_log(nullptr, 0, "z\n");
  EXPECT_EQ(capture.take(), notice(3) + prefix(named) + "y\n" + notice(1) + "z\n");
}

TEST_F(LogSink, PartialLinesAreNeverSuppressed) {
  StderrCapture capture;
  for (int i = 0; i < 3; i++) qe_log(nullptr, 0, "x");
  qe_log(nullptr, 0, "\n");
  qe_log(nullptr, 0, "\n");
  // A line built from pieces never becomes the line to compare with, so the
  // identical line after it is written.
  qe_log(nullptr, 0, "a\n");
  qe_log(nullptr, 0, "a");
  qe_log(nullptr, 0, "\n");
  qe_log(nullptr, 0, "a\n");
  EXPECT_EQ(capture.take(), "xxx\n"s + notice(1) + "a\na\n" + "a\n");
}

TEST_F(LogSink, EmptyMessageEndsSuppressionAndTheNextPrefix) {
  StderrCapture capture;
  qe_log(&named, 0, "x\n");
  qe_log(&named, 0, "x\n");
  qe_log(nullptr, 0, "%s", "");
  qe_log(&named, 0, "x\n");
  qe_log(&named, 0, "x\n");
  // The second x is suppressed; the empty message releases notice(1) and leaves the sink inside a
  // line. The third x therefore comes without a prefix, and the fourth, which has one again,
  // differs from it by that prefix and is written as well.
  EXPECT_EQ(capture.take(), prefix(named) + "x\n" + notice(1) + "x\n" + prefix(named) + "x\n");
}

TEST_F(LogSink, DroppedMessageKeepsTheSinkState) {
  StderrCapture capture;
  qe_log(&named, 0, "x\n");
  qe_log(&named, 33, "dropped\n");
  qe_log(&named, 0, "x\n");
  qe_log(&named, 0, "partial");
  qe_log(&named, 33, "dropped\n");
  qe_log(&named, 0, " rest\n");
  // The dropped message between the two x lines does not break the run of repeats, and the one
  // after "partial" does not end the open line, so " rest" follows without a prefix.
  EXPECT_EQ(capture.take(), prefix(named) + "x\n" + notice(1) + prefix(named) + "partial rest\n");
}

TEST_F(LogSink, ContextsWithoutANameGetNoPrefix) {
  static const QeLogClass no_function{"none", nullptr};
  static const QeLogClass null_name{"null", [](void*) -> const char* { return nullptr; }};
  static const QeLogClass empty_name{"empty", [](void*) -> const char* { return ""; }};
  Context without_class{nullptr};
  Context without_function{&no_function};
  Context with_null_name{&null_name};
  Context with_empty_name{&empty_name};
  StderrCapture capture;
  qe_log(nullptr, 0, "1\n");
  qe_log(&without_class, 0, "2\n");
  qe_log(&without_function, 0, "3\n");
  qe_log(&with_null_name, 0, "4\n");
  qe_log(&with_empty_name, 0, "5\n");
  // A null class, a null function and a null name each suppress the prefix, but an empty name does
  // not: its line starts with the brackets and the address alone.
  EXPECT_EQ(capture.take(), "1\n2\n3\n4\n"s + prefix("", &with_empty_name) + "5\n");
}

TEST_F(LogSink, LinesAreCutAt1023Bytes) {
  const std::string head = prefix(named);
  for (std::size_t total : {1022u, 1023u, 1024u, 1025u, 3000u}) {
    SCOPED_TRACE(total);
    // total covers the prefix, the filler and the newline. At 1023 everything fits; at 1024 only
    // the newline is lost, which is enough to keep the line open, so "next" continues it without a
    // prefix.
    const std::string message = std::string(total - head.size() - 1, 'm') + "\n";
    StderrCapture capture;
    qe_log(&named, 0, "%s", message.c_str());
    qe_log(&named, 0, "next\n");
    const std::string line = head + message;
    const std::string expected = total <= 1023 ? line + head + "next\n" : line.substr(0, 1023) + "next\n";
    EXPECT_EQ(capture.take(), expected);
  }
}

// A name that fills the line leaves no room for the message; it must not be
// written past the line's end either.
TEST_F(LogSink, LongNamesAreCutWithTheLine) {
  // Static because a lambda that converts to a plain function pointer cannot capture, and the loop
  // below has to change the name between messages.
  static std::string long_name;
  static const QeLogClass long_class{"long", [](void*) -> const char* { return long_name.c_str(); }};
  Context context{&long_class};
  // The length of the brackets, separator and address for this very context. It is measured
  // because the text of a pointer varies between platforms.
  const std::size_t fixed = prefix("", &context).size();
  // With "xy\n" behind it, a prefix of 1021 bytes leaves room for "xy", 1022 for "x" and 1023 for
  // nothing; longer ones are cut themselves. The newline is lost each time, so "end" lands on the
  // same line.
  for (std::size_t prefix_length : {1021u, 1022u, 1023u, 1024u, 1500u, 5000u}) {
    SCOPED_TRACE(prefix_length);
    long_name.assign(prefix_length - fixed, 'n');
    const std::string line = prefix(long_name.c_str(), &context) + "xy\n";
    StderrCapture capture;
    qe_log(&context, 0, "xy\n");
    qe_log(nullptr, 0, "end\n");
    EXPECT_EQ(capture.take(), line.substr(0, 1023) + "end\n");
  }
}

TEST_F(LogSink, LinesAreComparedByteForByte) {
  StderrCapture capture;
  // The %c conversion of 0 puts a zero byte inside the line. A comparison that stopped there would
  // take the b and c lines for equal, and output that stopped there would lose their ends.
  qe_log(nullptr, 0, "a%cb\n", 0);
  qe_log(nullptr, 0, "a%cb\n", 0);
  qe_log(nullptr, 0, "a%cc\n", 0);
  qe_log(nullptr, 0, "a%cc\n", 0);
  qe_log(nullptr, 0, "end\n");
  EXPECT_EQ(capture.take(), "a\0b\n"s + notice(1) + "a\0c\n"s + notice(1) + "end\n");
}

TEST_F(LogSink, FailedConversionAddsNothing) {
  std::setlocale(LC_ALL, "C");  // where U+0100 has no encoding
  char probe[8];
  // A negative result is how the formatter reports a character that it cannot encode. Where it
  // succeeds instead, there is no failure to test.
  if (std::snprintf(probe, sizeof probe, "%ls", L"\u0100") >= 0) {
    GTEST_SKIP() << "this platform's formatter writes U+0100 in the C locale instead of failing";
  }
  StderrCapture capture;
  qe_log(&named, 0, "abc%ls\n", L"\u0100");
  qe_log(&named, 0, "def\n");
  // Even "abc", which stands before the failing conversion, is absent, and the prefix appears once
  // for the two messages.
  EXPECT_EQ(capture.take(), prefix(named) + "def\n");
}

// Counts the calls of its context_name.
std::atomic<int> name_calls{0};
const QeLogClass kCountingClass{"counting", [](void*) -> const char* {
                                  name_calls++;
                                  return "counting";
                                }};

TEST_F(LogSink, NameIsAskedOnlyForShownLineStarts) {
  Context context{&kCountingClass};
  name_calls = 0;
  StderrCapture capture;
  qe_log(&context, 33, "dropped\n");
  EXPECT_EQ(name_calls.load(), 0);
  qe_log(&context, 32, "shown");
  qe_log(&context, 32, " continued\n");
  // One call for three messages: the first is above the threshold, and the third continues a line
  // whose prefix is already written.
  EXPECT_EQ(name_calls.load(), 1);
  EXPECT_EQ(capture.take(), prefix("counting", &context) + "shown continued\n");
}

// A context_name that logs itself re-enters the sink on the same thread.
TEST_F(LogSink, ContextNameMayLog) {
  static const QeLogClass chatty{"chatty", [](void*) -> const char* {
                                   qe_log(nullptr, 0, "asked for a name\n");
                                   return "chatty";
                                 }};
  Context context{&chatty};
  StderrCapture capture;
  qe_log(&context, 0, "message\n");
  // The inner line comes out whole before the outer one, which still gets its prefix.
  EXPECT_EQ(capture.take(), "asked for a name\n" + prefix("chatty", &context) + "message\n");
}

// The default sink's rule written out plainly, one message at a time: a model
// that the sink must match byte for byte on random runs of messages.
class SinkModel {
 public:
  // The order matters: a message above the threshold returns before any state changes, and prefix
  // and message are cut together before the newline is looked for, so a cut line counts as
  // unfinished. The prefix is built with the fixed name "named", so contexts of other classes do
  // not fit this model.
  void log(const Context* context, std::int32_t level, std::int32_t threshold, const std::string& message) {
    if (level > threshold) return;
    std::string line = at_line_start_ && context && context->log_class ? prefix(*context) : "";
    line = (line + message).substr(0, 1023);
    // An empty line counts as unfinished; the test for it also keeps back() from being called on
    // an empty string.
    at_line_start_ = !line.empty() && line.back() == '\n';
    if (at_line_start_ && line == previous_) {
      repeats_++;
      return;
    }
    if (repeats_ > 0) output_ += notice(repeats_);
    repeats_ = 0;
    output_ += line;
    // Keeps what this one message produced, not the line assembled so far. After "a" and "\n" it
    // holds "\n", so a following "a\n" is written. An empty message is stored too and ends a run
    // of repeats.
    previous_ = line;
  }
  const std::string& output() const { return output_; }

 private:
  bool at_line_start_ = true;  // sync_sink leaves the sink after a complete line
  // Has no newline, so it can never equal a complete line and suppress the first message.
  std::string previous_ = "(the synchronising line)";
  int repeats_ = 0;
  std::string output_;
};

TEST_F(LogSink, AgreesWithTheLineModelOnRandomRuns) {
  Context without_class{nullptr};
  const Context* const contexts[] = {nullptr, &without_class, &named, &other_named};
  const std::string pieces[] = {"",  "a", "a\n", "b\n", "\n", "ab", std::string(1000, 'l') + "\n",
                                std::string(1030, 'L') + "\n"};
  const std::int32_t levels[] = {-1, 0, 32, 33};
  // A fixed seed, so a failing round comes back the same on the next run.
  std::mt19937 random(11);
  for (int round = 0; round < 300; round++) {
    // Comes before the capture below, so the synchronising line stays out of the output that is
    // compared.
    sync_sink();
    SinkModel model;
    std::string trace;
    StderrCapture capture;
    for (int i = 0; i < 24; i++) {
      const std::size_t which = random() % std::size(contexts);
      const Context* context = contexts[which];
      const std::string& piece = pieces[random() % std::size(pieces)];
      const std::int32_t level = levels[random() % std::size(levels)];
      // One message in four meets a threshold of 0, which drops level 32 as well; level 33 is
      // dropped under both thresholds, and -1 and 0 pass under both.
      const std::int32_t threshold = random() % 4 == 0 ? 0 : 32;
      qe_log_set_level(threshold);
      qe_log(const_cast<Context*>(context), level, "%s", piece.c_str());
      model.log(context, level, threshold, piece);
      // One entry per message for the failure text: context index, level/threshold and piece
      // length. For example, "2:0/32:2" is a two-byte piece from the third context at level 0.
      trace += std::to_string(which) + ":" + std::to_string(level) + "/" +
               std::to_string(threshold) + ":" + std::to_string(piece.size()) + " ";
    }
    ASSERT_EQ(capture.take(), model.output()) << trace;
  }
}

struct Received {
  void* context;
  std::int32_t level;
  const char* format;
  std::string text;
};
std::vector<Received> received;

// Formats at once, because the argument list is valid only during the call, and keeps the format
// pointer itself so that a test can check its identity.
void record(void* context, std::int32_t level, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  received.push_back({context, level, format, text});
}

void vlog(void* context, std::int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  qe_vlog(context, level, format, args);
  va_end(args);
}

TEST_F(LogSink, ApplicationCallbackReceivesEveryLevel) {
  const std::int32_t levels[] = {kMin, -8, 0, 32, 33, 1000, kMax};
  // Held in one variable because the test compares pointers, and equal string literals need not
  // share an address.
  const char* const format = "level %d of %s";
  // Levels 32 to kMax lie above this threshold and must still arrive: filtering is left to the
  // callback.
  qe_log_set_level(0);
  received.clear();
  qe_log_set_callback(record);
  StderrCapture capture;
  for (std::int32_t level : levels) {
    qe_log(&named, level, format, level, "qe_log");
    vlog(nullptr, level, format, level, "qe_vlog");
  }
  EXPECT_EQ(capture.take(), "");
  ASSERT_EQ(received.size(), 2 * std::size(levels));
  for (std::size_t i = 0; i < std::size(levels); i++) {
    for (std::size_t j : {0u, 1u}) {
      // Each level gave two records in a row, the even index from qe_log and the odd one from
      // qe_vlog.
      const Received& r = received[2 * i + j];
      EXPECT_EQ(r.context, j == 0 ? static_cast<void*>(&named) : nullptr);
      EXPECT_EQ(r.level, levels[i]);
      EXPECT_EQ(r.format, format);
      EXPECT_EQ(r.text, "level " + std::to_string(levels[i]) + " of " + (j == 0 ? "qe_log" : "qe_vlog"));
    }
  }
}

// An application callback may pass messages on to the default one.
void forward(void* context, std::int32_t level, const char* format, va_list args) {
  qe_log_default_callback(context, level, format, args);
}

TEST_F(LogSink, CallbackCanForwardToTheDefault) {
  qe_log_set_callback(forward);
  StderrCapture capture;
  qe_log(&named, 0, "%d-%s\n", 7, "seven");
  qe_log(&named, 33, "dropped\n");
  vlog(&named, 0, "%d-%s\n", 8, "eight");
  EXPECT_EQ(capture.take(), prefix(named) + "7-seven\n" + prefix(named) + "8-eight\n");
}

TEST_F(LogSink, NullCallbackSilences) {
  qe_log_set_callback(nullptr);
  StderrCapture capture;
  qe_log(&named, 0, "lost\n");
  vlog(&named, 0, "lost %d\n", 2);
  EXPECT_EQ(capture.take(), "");
}

// Threads log whole lines at the same time, some with a prefix and some lines
// identical, while another thread moves the threshold (never below the levels
// used) and swaps the callback between the default and a forwarder.
TEST(LogThreads, LinesArriveWhole) {
  constexpr int kThreads = 6, kLines = 400, kSame = 300;
  // One context per writer, so the address in a prefix tells which thread wrote the line. The
  // vector is filled up front and never grows, which keeps those addresses fixed.
  std::vector<Context> contexts(kThreads, Context{&kNamedClass});
  std::atomic<bool> done{false};
  sync_sink();
  StderrCapture capture;
  std::thread changer([&] {
    for (int i = 0; !done; i++) {
      // Both values let level 32 through, so the changes race with the writers without losing a
      // line.
      qe_log_set_level(i % 2 ? 32 : 100);
      qe_log_set_callback(i % 2 ? forward : qe_log_default_callback);
      (void)qe_log_get_level();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; t++) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; i++) qe_log(&contexts[t], 32, "thread %d line %d\n", t, i);
    });
  }
  writers.emplace_back([] {
    for (int i = 0; i < kSame; i++) qe_log(nullptr, 32, "the same line\n");
  });
  for (std::thread& writer : writers) writer.join();
  // Set only after the writers are joined, so the settings keep changing for as long as lines are
  // written. The changer is joined before the defaults return, or it could overwrite them.
  done = true;
  changer.join();
  qe_log_set_callback(qe_log_default_callback);
  qe_log_set_level(32);
  // Releases a repeat notice that may still be pending; without it the count of equal lines could
  // fall short.
  qe_log(nullptr, 0, "last line\n");
  const std::string output = capture.take();

  std::map<std::string, int> thread_of;
  for (int t = 0; t < kThreads; t++) thread_of[prefix(contexts[t])] = t;
  std::vector<int> next_line(kThreads, 0);
  int same = 0;
  std::istringstream lines(output);
  std::string line, last;
  const std::string notice_head = "    Last message repeated ";
  while (std::getline(lines, line)) {
    last = line;
    if (line == "the same line") {
      same++;
    } else if (line.rfind(notice_head, 0) == 0) {
      // Only the shared line can repeat, since the others carry a thread and a line number. Its
      // written copies and the counts in the notices must add up to 300: a run of three copies
      // gives one line and a notice of 2.
      same += std::stoi(line.substr(notice_head.size()));
    } else if (line != "last line") {
      const std::size_t close = line.find(']');
      // Text without a closing bracket, or with an unknown prefix, would be a torn or mixed line;
      // the assertions stop before it is used as an index.
      ASSERT_NE(close, std::string::npos) << line;
      const auto it = thread_of.find(line.substr(0, close + 1));
      ASSERT_NE(it, thread_of.end()) << line;
      const int t = it->second;
      // The lines of one thread must arrive in the order it logged them, however the threads
      // interleave, so one counter per thread finds missing, doubled and swapped lines.
      EXPECT_EQ(line.substr(close + 1), "thread " + std::to_string(t) + " line " + std::to_string(next_line[t]));
      next_line[t]++;
    }
  }
  EXPECT_EQ(last, "last line");
  EXPECT_EQ(same, kSame);
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(next_line[t], kLines) << t;
}

}  // namespace
