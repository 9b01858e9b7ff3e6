/*
 * Notes errors once per code, finds them by code and moves them between lists.
 */
#include "vda/read/vdaIOError.h"

void vda_note_error(vdaIOErrorcoDynArr& list, vdaIOErrorCode code) {
  if (!vda_has_error(list, code)) list.append(vdaIOError(code));
}

int vda_has_error(const vdaIOErrorcoDynArr& list, vdaIOErrorCode code) noexcept {
  for (const vdaIOError& error : list)
    if (error.error_type() == code) return 1;
  return 0;
}

void vda_move_errors(vdaIOErrorcoDynArr& from, vdaIOErrorcoDynArr& to) {
  // No duplicate check: a code in both lists then stands twice in `to`.
  for (const vdaIOError& error : from) to.append(error);
  from.clear();
}
