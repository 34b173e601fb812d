/** @file
 * Declarations shared by every public header. */
#ifndef QEUTIL_API_H
#define QEUTIL_API_H

/** QE_API marks a declaration as part of the library's exported interface. */
#if defined(__GNUC__) || defined(__clang__)
#define QE_API __attribute__((visibility("default")))
#else
#define QE_API
#endif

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
