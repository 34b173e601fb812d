#include "qeutil/base64.h"
