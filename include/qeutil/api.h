/* qeutil: declarations shared by every public header. */
#ifndef QEUTIL_API_H
#define QEUTIL_API_H

/* QE_API marks a declaration as part of the library's exported interface. */
#if defined(__GNUC__) || defined(__clang__)
#define QE_API __attribute__((visibility("default")))
#else
#define QE_API
#endif

/* QE_BEGIN_DECLS and QE_END_DECLS give the declarations between them C linkage
 * when a C++ translation unit includes the header. */
#ifdef __cplusplus
#define QE_BEGIN_DECLS extern "C" {
#define QE_END_DECLS }
#else
#define QE_BEGIN_DECLS
#define QE_END_DECLS
#endif

#endif /* QEUTIL_API_H */
