// What the migration of an archive says about one file: its conversion and
// its row of the report, in one place for `vdafs convert-all` and the Python
// module. Lives with Open CASCADE (in the conversion module and the Python
// module), never in the tool itself. Nothing here throws.
#ifndef VDAFS_CONVERT_ROW_H
#define VDAFS_CONVERT_ROW_H

#include <cstdint>
#include <functional>
#include <string>

namespace vdafs {

/// The statuses of a conversion row.
///  converted  the output was written (entities left out are counted and named in the reason);
///  skipped    resume: the output is newer than the input, nothing done;
///  failed     the input was read but nothing was written: the read reported
///             an error, or the conversion or its write failed (the reason says which);
///  unreadable the input cannot be opened or holds no VDA-FS record.
struct ConvertRow {
  std::string source, target, to;
  std::uint64_t size = 0;  ///< of the source
  std::string status = "unreadable";
  std::string reason;
  std::uint64_t converted = 0, approximated = 0, left_out = 0;  ///< entities
};

/// Converts `source` (VDA-FS) to `target` as "step", "iges" or "vda":
/// through a temporary folder beside `target` (a leftover one of a stopped
/// attempt at the same target is removed first), renamed into place; the
/// target's folder is made when missing. With `resume`, a target newer than
/// its source is kept (status "skipped").
ConvertRow convert_file(const std::string& source, const std::string& target, const std::string& to,
                        bool resume) noexcept;

/// The name the conversion of the file `name`, of the folder `folder`, gets
/// in the mirrored folder: a .vda or .vdafs extension (in any case) replaced
/// by the format's, any other name given the format's extension after it.
/// Where other regular files of the folder (`in_folder` tells whether a name
/// is one of its entries) would get the same name, as part.vda, part.VDA and part do,
/// the first of them in byte order keeps it and each other one keeps its
/// whole name before the format's extension (part.VDA.step). When that name
/// is some other file's too, the result is empty and `taken_by` names that
/// file. The same for every file of the folder, whatever the order of work.
std::string convert_output_name(const std::string& folder, const std::string& name, const std::string& to,
                                const std::function<bool(const std::string&)>& in_folder, std::string& taken_by);

/// The name of the temporary folder a conversion to `target` works in.
std::string partial_folder(const std::string& target);

/// Removes that folder and the files in it (it holds no folder of its own):
/// what a stopped conversion to `target` left.
void remove_partial_folder(const std::string& target);

std::string convert_csv_header();
std::string convert_csv(const ConvertRow& row);
std::string convert_json(const ConvertRow& row);

/// A row of a source the walk does not read (a link) or a worker lost.
ConvertRow convert_row_of(const std::string& source, const std::string& target, const std::string& to,
                          const std::string& status, const std::string& reason);

}  // namespace vdafs

#endif
