#include "qeutil/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "stderr_capture.h"

namespace {

using Lines = std::vector<std::pair<std::int32_t, std::string>>;

struct Context {
  const QeLogClass* log_class;
};
const QeLogClass kNamed{"named", [](void*) -> const char* { return "named"; }};
const QeLogClass kNameless{"nameless", nullptr};
Context named{&kNamed};
Context nameless{&kNameless};

std::string prefix(const void* context) {
  char text[64];
  std::snprintf(text, sizeof text, "[named @ %p]", context);
  return text;
}

// A C callback that keeps what it is given, for the sink a guard restores.
std::mutex recorded_mutex;
std::vector<std::string> recorded;

void record(void*, std::int32_t, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  const std::lock_guard lock(recorded_mutex);
  recorded.emplace_back(text);
}

std::vector<std::string> take_recorded() {
  const std::lock_guard lock(recorded_mutex);
  return std::exchange(recorded, {});
}

auto collector(Lines& lines) {
  return [&lines](std::int32_t level, std::string_view line) { lines.emplace_back(level, std::string(line)); };
}

TEST(LogSinkCxx, LinesAsTheDefaultSinkFormatsThem) {
  Lines lines;
  {
    qe::ScopedLogSink sink(collector(lines), record);
    qe_log(&named, 40, "first %d\n", 1);  // above the threshold: sinks get every level
    qe_log(&named, -8, "abc");            // no newline: the next piece gets no prefix
    qe_log(&named, 0, "def\n");
    qe_log(&nameless, 0, "no name\n");
    qe_log(nullptr, 0, "no context\n");
    qe_log(nullptr, 0, "%s", "");  // nothing to pass on, and the line is no longer at its start
    qe_log(&named, 0, "after empty\n");
    qe::log(&named, 5, "100% as written\n");
    qe::log(&named, 6, std::string_view("cut here, not there", 8));
    qe_log(&named, 7, "%s\n", std::string(2000, 'x').c_str());
    qe_log(&named, 8, "after the cut\n");
  }
  const std::string p = prefix(&named);
  const Lines expected = {
      {40, p + "first 1\n"},
      {-8, p + "abc"},
      {0, "def\n"},
      {0, "no name\n"},
      {0, "no context\n"},
      {0, "after empty\n"},
      {5, p + "100% as written\n"},
      {6, p + "cut here"},
      {7, std::string(1023, 'x')},  // the first 1023 bytes: the prefix does not fit after this line's start
      {8, "after the cut\n"},
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  EXPECT_TRUE(take_recorded().empty());
}

TEST(LogSinkCxx, LongLineWithItsPrefixIsCutTo1023Bytes) {
  Lines lines;
  {
    qe::ScopedLogSink sink(collector(lines), record);
    qe_log(&named, 0, "%s\n", std::string(2000, 'y').c_str());
    qe_log(&named, 0, "next\n");
  }
  const std::string p = prefix(&named);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, p + std::string(1023 - p.size(), 'y'));
  EXPECT_EQ(lines[1].second, "next\n");  // the cut line had no newline
}

TEST(LogSinkCxx, RemovingAGuardRestoresTheSinkBeforeIt) {
  Lines outer_lines, inner_lines;
  {
    qe::ScopedLogSink outer(collector(outer_lines), record);
    qe_log(nullptr, 0, "one\n");
    {
      qe::ScopedLogSink inner(collector(inner_lines), record);
      qe_log(nullptr, 0, "two\n");
    }
    qe_log(nullptr, 0, "three\n");
  }
  qe_log(nullptr, 0, "four\n");
  EXPECT_EQ(outer_lines, (Lines{{0, "one\n"}, {0, "three\n"}}));
  EXPECT_EQ(inner_lines, (Lines{{0, "two\n"}}));
  EXPECT_EQ(take_recorded(), std::vector<std::string>{"four\n"});

  // Out of order: the remaining guard keeps the messages until it goes too.
  using Guard = qe::ScopedLogSink<decltype(collector(outer_lines))>;
  outer_lines.clear();
  inner_lines.clear();
  std::optional<Guard> first(std::in_place, collector(outer_lines), record);
  std::optional<Guard> second(std::in_place, collector(inner_lines), record);
  first.reset();
  qe_log(nullptr, 0, "five\n");
  second.reset();
  qe_log(nullptr, 0, "six\n");
  EXPECT_TRUE(outer_lines.empty());
  EXPECT_EQ(inner_lines, (Lines{{0, "five\n"}}));
  EXPECT_EQ(take_recorded(), std::vector<std::string>{"six\n"});

  // A guard that goes mid-line leaves the next guard at the start of a line.
  Lines partial, after;
  {
    qe::ScopedLogSink sink(collector(partial), record);
    qe_log(&named, 0, "no newline");
    qe::log(&named, 0, std::string_view());  // nothing to pass on
  }
  {
    qe::ScopedLogSink sink(collector(after), record);
    qe_log(&named, 0, "line\n");
  }
  EXPECT_EQ(partial, (Lines{{0, prefix(&named) + "no newline"}}));
  EXPECT_EQ(after, (Lines{{0, prefix(&named) + "line\n"}}));

  // By default the library's own sink comes back.
  {
    qe::ScopedLogSink sink([](std::int32_t, std::string_view) {});
  }
  qe_test::StderrCapture capture;
  qe_log(nullptr, qe::log_level(), "to the standard error stream\n");
  EXPECT_EQ(capture.take(), "to the standard error stream\n");
}

TEST(LogSinkCxx, ASinkAndAContextNameMayLogThemselves) {
  static const QeLogClass chatty{"chatty", [](void*) -> const char* {
                                   qe_log(nullptr, 1, "naming\n");
                                   return "chatty";
                                 }};
  Context talker{&chatty};
  Lines lines;
  {
    qe::ScopedLogSink sink(
        [&lines](std::int32_t level, std::string_view line) {
          lines.emplace_back(level, std::string(line));
          if (level == 2) qe_log(nullptr, 3, "echo of %s", std::string(line).c_str());
        },
        record);
    qe_log(nullptr, 2, "hello\n");
    qe_log(&talker, 4, "talk\n");
  }
  char p[64];
  std::snprintf(p, sizeof p, "[chatty @ %p]", static_cast<void*>(&talker));
  EXPECT_EQ(lines, (Lines{{2, "hello\n"}, {3, "echo of hello\n"}, {1, "naming\n"}, {4, std::string(p) + "talk\n"}}));
}

TEST(LogSinkCxx, LevelAccessors) {
  const std::int32_t saved = qe::log_level();
  qe::set_log_level(-8);
  EXPECT_EQ(qe::log_level(), -8);
  EXPECT_EQ(qe_log_level, -8);
  qe::set_log_level(saved);
}

// Messages from many threads reach the callable one at a time: it keeps them in
// a plain vector, and the thread sanitizer watches.
TEST(LogSinkCxxThreads, MessagesArriveOneAtATime) {
  constexpr int kThreads = 8, kMessages = 500;
  Lines lines;
  {
    qe::ScopedLogSink sink(collector(lines), record);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kMessages; ++i) qe_log(nullptr, t, "thread %d message %d\n", t, i);
      });
    for (std::thread& thread : threads) thread.join();
  }
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kMessages});
  std::vector<int> next(kThreads, 0);
  for (const auto& [level, line] : lines)
    EXPECT_EQ(line, "thread " + std::to_string(level) + " message " + std::to_string(next[static_cast<std::size_t>(level)]++) + "\n");
}

// Guards come and go while other threads log: every message lands in a guard's
// callable or in the restored sink, none in a destroyed one.
TEST(LogSinkCxxThreads, GuardsComeAndGoWhileOthersLog) {
  take_recorded();
  qe_log_set_callback(record);
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t)
    loggers.emplace_back([&] {
      while (!stop.load()) {
        qe_log(nullptr, 0, "m\n");
        sent.fetch_add(1);
      }
    });
  long delivered = 0;
  for (int round = 0; round < 300; ++round) {
    auto guard = std::make_unique<qe::ScopedLogSink<std::function<void(std::int32_t, std::string_view)>>>(
        [&delivered](std::int32_t, std::string_view) { ++delivered; }, record);
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& logger : loggers) logger.join();
  qe_log_set_callback(qe_log_default_callback);
  EXPECT_EQ(delivered + static_cast<long>(take_recorded().size()), sent.load());
}

}  // namespace
