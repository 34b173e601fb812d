/** @file
 * The whole C++ interface in one include, in namespace qe. Each C++ header
 * includes the C header of its family; qeutil/qeutil.h declares the rest of
 * the C interface.
 *
 * The C++ interface is header-only: it calls the library's C functions and
 * adds no symbol to it. It needs C++20, throws nothing and needs no RTTI, so it
 * compiles with `-fno-exceptions -fno-rtti`. */
#ifndef QEUTIL_QEUTIL_HPP
#define QEUTIL_QEUTIL_HPP

#include "qeutil/qeutil.h"

#include "qeutil/bytes.hpp"
#include "qeutil/memory.hpp"
#include "qeutil/error.hpp"
#include "qeutil/log.hpp"
#include "qeutil/mathematics.hpp"
#include "qeutil/fraction.hpp"
#include "qeutil/base64.hpp"
#include "qeutil/fifo.hpp"
#include "qeutil/tree.hpp"
#include "qeutil/lzo.hpp"
#include "qeutil/checksum.hpp"
#include "qeutil/md5.hpp"
#include "qeutil/sha.hpp"
#include "qeutil/aes.hpp"
#include "qeutil/des.hpp"
#include "qeutil/rc4.hpp"
#include "qeutil/pixel_format.hpp"
#include "qeutil/random.hpp"

#endif  // QEUTIL_QEUTIL_HPP
