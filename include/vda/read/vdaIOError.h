// Moved: the error records are shared by reading and writing. Kept so that
// hosts including this path still build.
#ifndef VDA_READ_VDAIOERROR_H
#define VDA_READ_VDAIOERROR_H

#include "vda/io/vdaIOError.h"

#endif
