/* qeutil: LZO1X decompression. */
#ifndef QEUTIL_LZO_H
#define QEUTIL_LZO_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_LZO_H */
