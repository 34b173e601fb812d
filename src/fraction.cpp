#include "qeutil/fraction.h"
