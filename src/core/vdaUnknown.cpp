/*
 * An entity without values of its own: reading takes nothing from the statement, writing adds
 * nothing, and both report success.
 */
#include "vda/core/vdaUnknown.h"

const qvuTypeInfo* const vdaUnknownParents[] = {&vdaObject::id, nullptr};
const qvuTypeInfo vdaUnknown::id("vdaUnknown", vdaUnknownParents);

int vdaUnknown::read_data(vdaInStream&) { return 1; }

int vdaUnknown::write_data(vdaOutStream&) { return 1; }

void vdaUnknown::type_name(utString& keyword) const { keyword = "UNKNOWN"; }

void vdaUnknown::print_data(utOstream&) const {}
