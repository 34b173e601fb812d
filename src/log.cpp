#include "qeutil/log.h"
