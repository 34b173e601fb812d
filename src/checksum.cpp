#include "qeutil/checksum.h"
