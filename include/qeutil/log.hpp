/** @file
 * Logging for C++: a callable as the sink, text logged as it is, and the
 * threshold.
 *
 * The C sink is a plain function pointer without a pointer of the caller's, so
 * a C++ callable that receives the messages lives in process-wide state, held
 * by a guard object for as long as it is installed:
 *
 * @code
 *   qe::ScopedLogSink sink([&](std::int32_t level, std::string_view line) {
 *     if (level <= qe::log_level()) my_logger.write(level, line);
 *   });
 *   ...                                  // every qe_log of the process reaches the lambda
 * @endcode                               // and the default sink is back once `sink` is gone
 *
 * @par What the callable receives
 * Each message, whatever its level (the threshold is the default sink's; a
 * sink compares with qe::log_level() itself if it wants the same filter),
 * formatted as the default sink formats it: `"[name @ address]"` in front when
 * the text of the message before it ended with a newline and the context has a
 * class with a name, then the message, the whole cut to 1023 bytes. It gets no
 * repeat notices, and a message that formats to nothing is not passed on. The
 * line is valid only during the call.
 *
 * @par Lifetime and threads
 * A ScopedLogSink installs its callable when it is constructed and removes it
 * when it is destroyed, whereupon the sink installed before it gets the
 * messages again: an enclosing ScopedLogSink's callable, or, once none is
 * left, the C callback given to the constructor (qe_log_default_callback unless
 * said otherwise; the C layer has no way to ask which callback is installed).
 * Messages from several threads reach the callable one at a time, so it needs
 * no lock of its own; a message that the callable logs itself reaches it at
 * once, inside the outer call. Installing and removing take the same lock, so a
 * guard may come and go while other threads log: a message is delivered either
 * to it or to the sink it replaced, never to a destroyed callable. Guards are
 * best destroyed in the reverse order of their construction, though any order
 * is safe. A guard must not be created or destroyed from inside a sink, and
 * qe_log_set_callback called while a guard is installed makes the guard's
 * callable unreachable until the guard is destroyed. The state is one per
 * program copy of this header's inline functions: a process whose libraries
 * each hide their own copy should install sinks from one of them only. */
#ifndef QEUTIL_LOG_HPP
#define QEUTIL_LOG_HPP

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "qeutil/log.h"

namespace qe {

/** log_level() returns the default sink's threshold (qe_log_get_level): messages
 * whose level is above it are dropped there. */
[[nodiscard]] inline std::int32_t log_level() noexcept { return qe_log_get_level(); }

/** set_log_level(level) sets the default sink's threshold (qe_log_set_level). */
inline void set_log_level(std::int32_t level) noexcept { qe_log_set_level(level); }

/** log(context, level, text) logs `text` exactly as it is, with no format
 * conversions: a `%` in it stays a `%`, and it needs no terminating NUL (a NUL
 * byte inside it ends the message, as printf's `%s` ends there). `context` is a
 * log context or null, as for qe_log. A text longer than INT_MAX bytes goes out
 * in several messages. */
inline void log(void* context, std::int32_t level, std::string_view text) noexcept {
  constexpr std::size_t most = std::numeric_limits<int>::max();
  // %s wants an array even for a precision of 0, and an empty view may have none.
  if (text.empty()) text = "";
  do {
    const std::size_t piece = text.size() < most ? text.size() : most;
    qe_log(context, level, "%.*s", static_cast<int>(piece), text.data());
    text.remove_prefix(piece);
  } while (!text.empty());
}

/** @cond internal */
#if defined(__GNUC__) || defined(__clang__)
#define QE_LOG_PRINTF_(format_index, first_argument) \
  __attribute__((__format__(QE_PRINTF_FORMAT_, format_index, first_argument)))
#else
#define QE_LOG_PRINTF_(format_index, first_argument)
#endif

namespace detail {

// One installed sink; the nodes form a stack through `below`.
struct LogSinkNode {
  void (*deliver)(LogSinkNode* node, std::int32_t level, std::string_view line) noexcept;
  LogSinkNode* below;
  QeLogCallback restore;  // installed when this node leaves the stack empty
  void* owner;            // the guard that holds the node
};

struct LogSinkState {
  std::mutex mutex;
  LogSinkNode* top = nullptr;
  QeLogCallback fallback = nullptr;  // where messages in flight go once the stack is empty
  bool at_line_start = true;
};

// Made on first use and never destroyed, so that a guard in a static object of
// any translation unit finds it whatever the order in which the program makes
// and destroys those objects. A constant-initialised variable would do only
// where std::mutex has a constexpr constructor, which MinGW-w64's thread
// library lacks.
inline LogSinkState& log_sink_state() noexcept {
  alignas(LogSinkState) static unsigned char storage[sizeof(LogSinkState)];
  static LogSinkState* const state = ::new (static_cast<void*>(storage)) LogSinkState;
  return *state;
}
// Set while this thread delivers a message, which then holds the lock.
inline constinit thread_local bool delivering_log_line = false;

// The name that the default sink prints for `context`, or null.
inline const char* log_context_name(void* context) noexcept {
  if (!context) return nullptr;
  const QeLogClass* log_class;
  std::memcpy(&log_class, context, sizeof log_class);
  if (!log_class || !log_class->context_name) return nullptr;
  return log_class->context_name(context);
}

// Appends the formatted text at `length`, keeping what fits in `line`.
QE_LOG_PRINTF_(3, 0)
inline void append_log_text(char (&line)[1024], std::size_t& length, const char* format, va_list args) noexcept {
  const std::size_t room = sizeof line - length;
  const int produced = std::vsnprintf(line + length, room, format, args);
  if (produced < 0) return;
  length += static_cast<std::size_t>(produced) < room ? static_cast<std::size_t>(produced) : room - 1;
}

QE_LOG_PRINTF_(3, 4)
inline void append_log_printf(char (&line)[1024], std::size_t& length, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  append_log_text(line, length, format, args);
  va_end(args);
}

// Formats one message as the default sink does and hands it to the top sink.
QE_LOG_PRINTF_(4, 0)
inline void deliver_log_line(LogSinkState& state, void* context, std::int32_t level, const char* format,
                             va_list args) noexcept {
  // The name comes first: a context_name that logs changes the state.
  const char* name = state.at_line_start ? log_context_name(context) : nullptr;
  char line[1024];
  std::size_t length = 0;
  if (name) append_log_printf(line, length, "[%s @ %p]", name, context);
  append_log_text(line, length, format, args);
  state.at_line_start = length > 0 && line[length - 1] == '\n';
  if (length > 0) state.top->deliver(state.top, level, std::string_view(line, length));
}

QE_LOG_PRINTF_(3, 0)
inline void log_sink_callback(void* context, std::int32_t level, const char* format, va_list args) noexcept {
  LogSinkState& state = log_sink_state();
  if (delivering_log_line) {
    // Logged by the sink itself, or by a context_name, on this thread: the
    // lock is held already.
    if (state.top) deliver_log_line(state, context, level, format, args);
    return;
  }
  std::unique_lock lock(state.mutex);
  if (!state.top) {
    // Sent before a guard's removal switched the callback back.
    const QeLogCallback fallback = state.fallback;
    lock.unlock();
    if (fallback) fallback(context, level, format, args);
    return;
  }
  delivering_log_line = true;
  deliver_log_line(state, context, level, format, args);
  delivering_log_line = false;
}

}  // namespace detail

#undef QE_LOG_PRINTF_
/** @endcond */

/** ScopedLogSink installs a callable as the process's log sink for its own
 * lifetime; see the file's description for what it receives and the rules of
 * lifetime and threads. Sink is invoked as sink(level, line) with a
 * std::int32_t and a std::string_view. Neither copyable nor movable. */
template <class Sink>
  requires std::invocable<Sink&, std::int32_t, std::string_view>
class ScopedLogSink {
 public:
  /** ScopedLogSink(sink, restore) installs `sink`; when the guard is destroyed
   * and no other ScopedLogSink is left, `restore` becomes the C callback. */
  explicit ScopedLogSink(Sink sink, QeLogCallback restore = qe_log_default_callback) noexcept
      : sink_(std::move(sink)), node_{&deliver, nullptr, restore, this} {
    detail::LogSinkState& state = detail::log_sink_state();
    const std::lock_guard lock(state.mutex);
    node_.below = state.top;
    state.top = &node_;
    qe_log_set_callback(&detail::log_sink_callback);
  }

  /** The destructor removes the sink, waiting for a message that another thread
   * is delivering to it. */
  ~ScopedLogSink() {
    detail::LogSinkState& state = detail::log_sink_state();
    const std::lock_guard lock(state.mutex);
    detail::LogSinkNode** link = &state.top;
    while (*link != &node_) link = &(*link)->below;
    *link = node_.below;
    if (!state.top) {
      state.fallback = node_.restore;
      state.at_line_start = true;
      qe_log_set_callback(node_.restore);
    }
  }

  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  static void deliver(detail::LogSinkNode* node, std::int32_t level, std::string_view line) noexcept {
    static_cast<ScopedLogSink*>(node->owner)->sink_(level, line);
  }

  Sink sink_;
  detail::LogSinkNode node_;
};

}  // namespace qe

#endif  // QEUTIL_LOG_HPP
