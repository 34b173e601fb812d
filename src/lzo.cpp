#include "qeutil/lzo.h"
