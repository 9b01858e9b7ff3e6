// vdaObjectSystem: the process-wide list of live files and the current file,
// and the library's message functions.
#ifndef VDA_CORE_VDAOBJECTSYSTEM_H
#define VDA_CORE_VDAOBJECTSYSTEM_H

#include "vda/host/containers.h"
#include "vda/host/export.h"
#include "vda/host/qvoabs.h"
#include "vda/host/utString.h"

class vdaFile;
class vdaObject;
class vdaObjectPtr;

using vdaFilecoDynArrPtrcoPtrcoDynArr = coDynArr<vdaFile*>;
using vdaObjectcoDynArrPtrcoPtrcoDynArr = coDynArr<vdaObject*>;

class VDA_API vdaObjectSystem {
 public:
  /// Brings the system on line (the first file is made and is current).
  vdaObjectSystem();
  /// Deletes every live file, then the prototypes whose files are gone.
  ~vdaObjectSystem();
  vdaObjectSystem(const vdaObjectSystem&) = delete;
  vdaObjectSystem& operator=(const vdaObjectSystem&) = delete;

  /// The current file. When no live file is left, a fresh one is made.
  static vdaFile& file();
  static void set_current_file(const vdaFile& file);
  /// Empties `out`, then appends every live file in ascending location order.
  static void get_all_files(vdaFilecoDynArrPtrcoPtrcoDynArr& out);
  /// Bracket a walk over the current file; the outermost start clears the
  /// visited and validated flags.
  static void reentrant_start();
  static void reentrant_end();

 private:
  friend class vdaFile;
  friend class vdaObject;
  friend class vdaObjectPtr;

  static void initialize_system();
  static void file_created(vdaFile* file);
  static void file_deleted(vdaFile* file);
  static void object_created(vdaObject* entity);
  static void ptr_created(vdaObjectPtr* reference, const utString& name);
  /// Keeps a prototype whose file is being destroyed until teardown.
  static void adopt_prototype(vdaObject* prototype);

  static vdaFilecoDynArrPtrcoPtrcoDynArr* m_file_list;
  static intcoStack* m_file_free_list;
  static vdaObjectcoDynArrPtrcoPtrcoDynArr* m_orphan_prototypes;
  static int m_current_file;
  static int m_system_on_line;
  static int m_recurse_depth;
};

/// The library's message stream; a host attaches outputs to it.
extern VDA_API qvoabsStream vda_stream;
VDA_API qvoabsStream& get_vda_stream();
/// printf-style message to vda_stream's output, or standard output.
VDA_API void vda_print_message(const char* format, ...);
/// printf-style message to vda_stream's error output, or standard error.
VDA_API void vda_print_error_message(const char* format, ...);

#endif
