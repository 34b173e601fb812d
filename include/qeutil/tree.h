/* qeutil: Balanced (AVL) search tree of caller-owned elements. */
#ifndef QEUTIL_TREE_H
#define QEUTIL_TREE_H

#include "qeutil/api.h"

QE_BEGIN_DECLS

QE_END_DECLS

#endif /* QEUTIL_TREE_H */
