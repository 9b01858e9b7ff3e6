// Every entity and its values as the JSON array `vdafs dump` prints.
#ifndef VDAFS_DUMP_JSON_H
#define VDAFS_DUMP_JSON_H

#include <ostream>

#include "vda/vda.h"

namespace vdafs {

void dump(const vdaFile& file, std::ostream& out, bool pretty);

}  // namespace vdafs

#endif
