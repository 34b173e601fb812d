#include "qeutil/tree.h"
