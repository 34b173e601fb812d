/** @file
 * Declarations shared by every public header. */
#ifndef QEUTIL_API_H
#define QEUTIL_API_H

/** @def QE_API
 * QE_API marks a declaration as part of the library's exported interface. */
/** @def QE_DATA
 * QE_DATA marks the declaration of an exported data object. A program that
 * uses the Windows DLL reaches the object through the DLL's import pointer,
 * so there it expands to `__declspec(dllimport)`; the library itself and a
 * program linked with the static library (which defines QEUTIL_STATIC) reach
 * the object directly. Elsewhere it is QE_API. */
#if defined(_WIN32)
/* The DLL's exports are listed in its module-definition file. */
#define QE_API
#if defined(QEUTIL_BUILDING) || defined(QEUTIL_STATIC)
#define QE_DATA
#else
#define QE_DATA __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QE_API __attribute__((visibility("default")))
#define QE_DATA QE_API
#else
#define QE_API
#define QE_DATA QE_API
#endif

/** @cond internal */
/* The format checks' dialect for the printf-like functions. For MinGW-w64's
 * GCC `printf` means the system C library's older formats, which lack C99's
 * `%zu` and `%lld`; the library formats with MinGW's C99 printf, whose formats
 * GCC calls `gnu_printf`. */
#if defined(__MINGW32__) && !defined(__clang__)
#define QE_PRINTF_FORMAT_ __gnu_printf__
#else
#define QE_PRINTF_FORMAT_ __printf__
#endif
/** @endcond */

/** @def QE_BEGIN_DECLS
 * QE_BEGIN_DECLS opens a run of declarations that have C linkage when a C++
 * translation unit includes the header; QE_END_DECLS closes it. */
/** @def QE_END_DECLS
 * QE_END_DECLS closes the run of declarations that QE_BEGIN_DECLS opens. */
#ifdef __cplusplus
#define QE_BEGIN_DECLS extern "C" {
#define QE_END_DECLS }
#else
#define QE_BEGIN_DECLS
#define QE_END_DECLS
#endif

#endif /* QEUTIL_API_H */
