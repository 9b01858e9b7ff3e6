#include "vda/io/vdaIOError.h"

void vda_note_error(vdaIOErrorcoDynArr& list, vdaIOErrorCode code) noexcept {
  if (vda_has_error(list, code)) return;
  try {
    list.append(vdaIOError(code));
  } catch (...) {
    // Out of memory: the note is lost, the read goes on.
  }
}

int vda_has_error(const vdaIOErrorcoDynArr& list, vdaIOErrorCode code) noexcept {
  for (const vdaIOError& error : list)
    if (error.error_type() == code) return 1;
  return 0;
}

void vda_move_errors(vdaIOErrorcoDynArr& from, vdaIOErrorcoDynArr& to) noexcept {
  try {
    for (const vdaIOError& error : from) to.append(error);
  } catch (...) {
    // Out of memory: the records that did not fit are lost.
  }
  from.clear();
}
