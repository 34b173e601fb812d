/* qeutil: MD5. */
#ifndef QEUTIL_MD5_H
#define QEUTIL_MD5_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_MD5_H */
