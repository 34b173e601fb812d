/** @file
 * The whole public interface in one include. */
#ifndef QEUTIL_QEUTIL_H
#define QEUTIL_QEUTIL_H

#include "qeutil/memory.h"
#include "qeutil/error.h"
#include "qeutil/log.h"
#include "qeutil/mathematics.h"
#include "qeutil/fraction.h"
#include "qeutil/float_format.h"
#include "qeutil/least_squares.h"
#include "qeutil/tables.h"
#include "qeutil/strings.h"
#include "qeutil/base64.h"
#include "qeutil/fifo.h"
#include "qeutil/tree.h"
#include "qeutil/lzo.h"
#include "qeutil/checksum.h"
#include "qeutil/md5.h"
#include "qeutil/sha.h"
#include "qeutil/aes.h"
#include "qeutil/des.h"
#include "qeutil/rc4.h"
#include "qeutil/pixel_format.h"
#include "qeutil/random.h"

#endif /* QEUTIL_QEUTIL_H */
