/** @file
 * Logging through one process-wide, replaceable sink.
 *
 * Callers log with qe_log, passing a log context: any record whose first member
 * points to a QeLogClass (or a null pointer). Every message goes to the current
 * callback, by default qe_log_default_callback, which filters by the threshold
 * qe_log_level, puts `"[name @ address]"` in front of each line, folds runs of
 * identical lines into one "    Last message repeated N times" notice and writes
 * to the standard error stream. Lower levels are more important: a message is
 * shown when its level is at most the threshold.
 *
 * @par Thread safety
 * Every function here may be called on any thread at any time: the threshold
 * and the current callback are read and replaced atomically, and the default
 * callback takes a process-wide lock (see qe_log_default_callback). A callback
 * installed with qe_log_set_callback does its own locking. Storing into
 * qe_log_level directly while other threads log is a data race; use
 * qe_log_set_level then.
 *
 * @par Undefined behaviour
 * A format whose conversions do not match the values passed, as with printf,
 * and a non-null context whose first member is not a pointer to a QeLogClass. */
#ifndef QEUTIL_LOG_H
#define QEUTIL_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeLogClass describes a kind of log context. A log context is any record whose
 * first member is a pointer to its QeLogClass; the logging code reads that
 * pointer and the class's `context_name`, nothing else. */
typedef struct QeLogClass {
  /** class_name names the class for the framework's own use; the logging code
   * never reads it. */
  const char *class_name;
  /** context_name returns the name printed in front of the context's lines,
   * given the context. A null `context_name`, or a null result, means the
   * context's lines get no prefix. */
  const char *(*context_name)(void *context);
} QeLogClass;

/** QeLogCallback is the type of a log sink: it receives the context, the level,
 * the format and the format's arguments of each message. It may walk `args`
 * once (va_copy it to walk it again) and must not keep it, the format or the
 * context beyond the call. */
typedef void (*QeLogCallback)(void *context, int32_t level, const char *format, va_list args);

/** qe_log_level is the threshold of qe_log_default_callback: messages whose level
 * is above it are dropped. It is 32 when the library is loaded; writing it has
 * the same effect as qe_log_set_level. */
QE_DATA extern int32_t qe_log_level;

/** qe_log formats nothing itself: it passes `context` (a log context or null),
 * `level`, `format` and the values that follow to the current callback, whatever
 * the level. When the callback has been set to null it does nothing. Nothing
 * is kept after the call. */
QE_API void qe_log(void *context, int32_t level, const char *format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((__format__(QE_PRINTF_FORMAT_, 3, 4)))
#endif
    ;

/** qe_vlog is qe_log with the format's arguments already gathered into `args`,
 * which it hands to the current callback unchanged. */
QE_API void qe_vlog(void *context, int32_t level, const char *format, va_list args)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((__format__(QE_PRINTF_FORMAT_, 3, 0)))
#endif
    ;

/** qe_log_default_callback is the callback in place when the library is loaded.
 * It drops the message when `level` is above qe_log_level, before formatting
 * anything or asking for a name. Otherwise it formats the message into a line
 * of at most 1023 bytes (the rest is cut silently), with `"[%s @ %p]"` in front
 * (the name that the class's context_name gives and the context's address)
 * when the last text it took in ended with a newline, as at the start of the
 * process, and the context has a class with a name; a message split over
 * several calls thus gets one prefix. The last text taken in is that of the
 * last message not dropped, as far as it was kept: after an empty message, or
 * one whose newline was cut off, the next gets no prefix. A complete line (one
 * ending with a newline; a line whose newline was cut off is not complete)
 * identical to the line before it, prefix included, is only counted; the next
 * line that differs is preceded by `"    Last message repeated N times\n"`, so a
 * run at the very end is never announced. Lines go to the standard error
 * stream unchanged; output errors are ignored. Calls from several threads are
 * serialised by one process-wide lock, one call at a time, so the text of one
 * call is never torn apart; lines are not kept whole, though: a message from
 * another thread that comes between two pieces of a line lands inside it,
 * without a prefix of its own. A context_name may itself log. It may be called
 * directly, for example by an application's callback. */
QE_API void qe_log_default_callback(void *context, int32_t level, const char *format, va_list args)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((__format__(QE_PRINTF_FORMAT_, 3, 0)))
#endif
    ;

/** qe_log_get_level returns the threshold, qe_log_level. */
QE_API int32_t qe_log_get_level(void);

/** qe_log_set_level sets the threshold, qe_log_level, to `level`; any value is
 * accepted. */
QE_API void qe_log_set_level(int32_t level);

/** qe_log_set_callback makes `callback` receive every later message of qe_log and
 * qe_vlog, unfiltered; the callback does its own filtering and its own locking.
 * A null `callback` silences qe_log and qe_vlog. */
QE_API void qe_log_set_callback(QeLogCallback callback);

QE_END_DECLS

#endif /* QEUTIL_LOG_H */
