// Geometry checks: every sub-record that its class's `valid` rejects, as
// diagnostics with the sequence number of the entity's statement and a
// reason (orders outside 2 to 25, breakpoints not increasing, coefficient
// lists that do not match their orders, equal trim parameters, continuity
// codes outside 0 to 2).
#ifndef VDA_ENTITIES_VDAVALIDITY_H
#define VDA_ENTITIES_VDAVALIDITY_H

#include "vda/core/vdaDiagnostics.h"
#include "vda/core/vdaFile.h"
#include "vda/host/export.h"

/// Appends one diagnostic per invalid segment, patch, boundary, piece or
/// pair of the file's entities to `out`.
VDA_API void vda_check_geometry(const vdaFile& file, vdaDiagnosticList& out);

/// The file's problems as `vdafs check` lists them: what the last read met
/// and the geometry checks, in record order, those without a place (an
/// unresolved name, a missing END) last. Replaces the contents of `out`.
VDA_API void vda_file_problems(const vdaFile& file, vdaDiagnosticcoDynArr& out);

#endif
