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

#include "qeutil/bytes.hpp"
#include "qeutil/memory.hpp"
#include "qeutil/error.hpp"
#include "qeutil/base64.hpp"
#include "qeutil/checksum.hpp"
#include "qeutil/md5.hpp"
#include "qeutil/sha.hpp"
#include "qeutil/aes.hpp"
#include "qeutil/des.hpp"
#include "qeutil/rc4.hpp"

// The families whose C++ headers come in separately (time bases and
// fractions, random numbers, the FIFO, the tree, LZO, logging and pixel
// formats), each as soon as its header is there.
#if __has_include("qeutil/mathematics.hpp")
#include "qeutil/mathematics.hpp"
#endif
#if __has_include("qeutil/fraction.hpp")
#include "qeutil/fraction.hpp"
#endif
#if __has_include("qeutil/random.hpp")
#include "qeutil/random.hpp"
#endif
#if __has_include("qeutil/fifo.hpp")
#include "qeutil/fifo.hpp"
#endif
#if __has_include("qeutil/tree.hpp")
#include "qeutil/tree.hpp"
#endif
#if __has_include("qeutil/lzo.hpp")
#include "qeutil/lzo.hpp"
#endif
#if __has_include("qeutil/log.hpp")
#include "qeutil/log.hpp"
#endif
#if __has_include("qeutil/pixel_format.hpp")
#include "qeutil/pixel_format.hpp"
#endif

#endif  // QEUTIL_QEUTIL_HPP
