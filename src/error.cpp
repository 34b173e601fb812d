#include "qeutil/error.h"
