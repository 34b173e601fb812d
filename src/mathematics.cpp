#include "qeutil/mathematics.h"
