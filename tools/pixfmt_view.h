// pixfmt view: one raw frame of any format with a component layout, written
// as an 8-bit colour PPM image.
#ifndef QEUTIL_TOOLS_PIXFMT_VIEW_H
#define QEUTIL_TOOLS_PIXFMT_VIEW_H

#include "cli.h"

namespace qetool {

// Runs `qeutil pixfmt view ...`: the context's words start with "view".
// Returns the exit status.
int run_pixfmt_view(Context& context);

}  // namespace qetool

#endif  // QEUTIL_TOOLS_PIXFMT_VIEW_H
