#include "qeutil/strings.h"
