#include "qeutil/sha.h"
