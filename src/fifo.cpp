#include "qeutil/fifo.h"
