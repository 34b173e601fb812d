#include "qeutil/md5.h"
