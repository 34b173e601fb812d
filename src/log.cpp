#include "qeutil/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "internal/os.h"

namespace {

// One line of the default sink: at most kLineCapacity - 1 bytes plus a NUL. The
// length is kept rather than measured, since a conversion such as %c may put a
// NUL byte inside the line.
constexpr std::size_t kLineCapacity = 1024;

struct Line {
  char text[kLineCapacity];
  std::size_t length;

  bool ends_with_newline() const { return length > 0 && text[length - 1] == '\n'; }
};

bool same_bytes(const Line& a, const Line& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

void copy_line(Line& to, const Line& from) {
  std::memcpy(to.text, from.text, from.length + 1);
  to.length = from.length;
}

// Formats after the line's current bytes, keeping what fits. A conversion that
// fails (an unencodable wide character, say) adds nothing, not even the text
// the platform may have produced before the failure.
__attribute__((__format__(QE_PRINTF_FORMAT_, 2, 0))) void append_formatted(Line& line, const char* format,
                                                                    va_list args) {
  // length never exceeds kLineCapacity - 1, so there is always room for the NUL.
  const std::size_t room = kLineCapacity - line.length;
  const int produced = std::vsnprintf(line.text + line.length, room, format, args);
  if (produced < 0) {
    line.text[line.length] = '\0';
    return;
  }
  line.length += std::min(static_cast<std::size_t>(produced), room - 1);
}

__attribute__((__format__(QE_PRINTF_FORMAT_, 2, 3))) void append_printf(Line& line, const char* format,
                                                                 ...) {
  va_list args;
  va_start(args, format);
  append_formatted(line, format, args);
  va_end(args);
}

// The state of the default sink. A line starts with a prefix only when the line
// written before it was complete.
struct Sink {
  Line current;
  Line previous;
  std::int32_t repeats;
  bool at_line_start;
};

constinit Sink g_sink{{{}, 0}, {{}, 0}, 0, true};

// Recursive, so that a class whose context_name logs (and thus re-enters the
// sink on the same thread) does not deadlock; the inner message is complete
// before the outer line is built.
class SinkLock {
 public:
  SinkLock() { qe::internal::os::lock_log_sink(); }
  ~SinkLock() { qe::internal::os::unlock_log_sink(); }
  SinkLock(const SinkLock&) = delete;
  SinkLock& operator=(const SinkLock&) = delete;
};

// The callback and the threshold are written rarely and read on every message;
// relaxed atomic access keeps a concurrent change from being a data race and
// costs nothing over a plain load on common processors.
// The pointer is held in a record: where va_list carries attributes (as on
// Windows), they would be dropped from a bare function pointer type used as
// the template argument.
struct CallbackSlot {
  QeLogCallback function;
};
static_assert(std::atomic<CallbackSlot>::is_always_lock_free);
constinit std::atomic<CallbackSlot> g_callback{CallbackSlot{qe_log_default_callback}};

std::atomic_ref<std::int32_t> threshold() { return std::atomic_ref<std::int32_t>(qe_log_level); }

const QeLogClass* class_of(void* context) {
  if (!context) return nullptr;
  const QeLogClass* log_class;
  std::memcpy(&log_class, context, sizeof log_class);
  return log_class;
}

// The name of a context, or null when it has none to show.
const char* name_of(void* context) {
  const QeLogClass* log_class = class_of(context);
  if (!log_class || !log_class->context_name) return nullptr;
  return log_class->context_name(context);
}

void begin_line(Line& line, void* context, bool at_line_start) {
  // The name is fetched before the line is touched: a context_name that logs
  // uses the same line buffer.
  const char* name = at_line_start ? name_of(context) : nullptr;
  line.length = 0;
  line.text[0] = '\0';
  if (name) append_printf(line, "[%s @ %p]", name, context);
}

void count_repeat(Sink& sink) {
  // A counter at its maximum stays there rather than overflow.
  if (sink.repeats < std::numeric_limits<std::int32_t>::max()) sink.repeats++;
}

void announce_repeats(Sink& sink) {
  if (sink.repeats > 0) {
    std::fprintf(stderr, "    Last message repeated %d times\n", static_cast<int>(sink.repeats));
    sink.repeats = 0;
  }
}

void write_line(const Line& line) {
  if (line.length > 0) std::fwrite(line.text, 1, line.length, stderr);
}

}  // namespace

extern "C" {

constinit std::int32_t qe_log_level = 32;

void qe_log(void* context, std::int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  qe_vlog(context, level, format, args);
  va_end(args);
}

void qe_vlog(void* context, std::int32_t level, const char* format, va_list args) {
  const QeLogCallback callback = g_callback.load(std::memory_order_relaxed).function;
  if (callback) callback(context, level, format, args);
}

void qe_log_default_callback(void* context, std::int32_t level, const char* format, va_list args) {
  if (level > threshold().load(std::memory_order_relaxed)) return;
  SinkLock lock;
  Sink& sink = g_sink;
  begin_line(sink.current, context, sink.at_line_start);
  append_formatted(sink.current, format, args);
  sink.at_line_start = sink.current.ends_with_newline();
  if (sink.at_line_start && same_bytes(sink.current, sink.previous)) {
    count_repeat(sink);
    return;
  }
  announce_repeats(sink);
  write_line(sink.current);
  copy_line(sink.previous, sink.current);
}

std::int32_t qe_log_get_level(void) { return threshold().load(std::memory_order_relaxed); }

void qe_log_set_level(std::int32_t level) { threshold().store(level, std::memory_order_relaxed); }

void qe_log_set_callback(QeLogCallback callback) {
  g_callback.store(CallbackSlot{callback}, std::memory_order_relaxed);
}

}  // extern "C"
