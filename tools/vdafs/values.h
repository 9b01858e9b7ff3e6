// The values of an entity as one walk, in the order of its statement, for
// every tool that looks at values: dump writes them as JSON, diff compares
// them. Each entity class's accessors are walked here and nowhere else.
#ifndef VDAFS_VALUES_H
#define VDAFS_VALUES_H

#include <cstddef>
#include <string_view>

#include "vda/vda.h"

namespace vdafs {

/// Receives the values of one entity. `key` names a value inside a record
/// or a tuple; inside a numbered list the values have no key of their own
/// and are known by the list's element name and their place (from 1).
class ValueVisitor {
 public:
  virtual ~ValueVisitor() = default;

  /// A record of named values (a segment, a patch, the header's sender).
  virtual void begin_record(std::string_view key) = 0;
  virtual void end_record() = 0;
  /// What a numbered list's length is: stated in the statement (segments,
  /// points), given by other values (coefficients, by the order), or the
  /// size of a collection of references (group, set and list members).
  enum class Length { stated, implied, members };

  /// A list. With an `element` name it is numbered ("segment", three of
  /// them); without one it is a tuple of fixed shape whose values carry
  /// keys (a point's x, y and z).
  virtual void begin_list(std::string_view key, std::string_view element, std::size_t count,
                          Length length = Length::stated) = 0;
  virtual void end_list() = 0;

  virtual void real(std::string_view key, double value) = 0;
  virtual void integer(std::string_view key, long long value) = 0;
  /// Header text as stored, trailing blanks included.
  virtual void text(std::string_view key, std::string_view value) = 0;
  /// A reference by the current name of its target; null when there is none.
  virtual void reference(std::string_view key, const vdaObject* target) = 0;
  /// A reference that designates nothing but keeps the name it was read
  /// with, which no entity holds; seen as a null reference unless overridden.
  virtual void undeclared_reference(std::string_view key, std::string_view) { reference(key, nullptr); }
};

/// Walks every value of `entity` (not its name and keyword).
void walk_values(const vdaObject& entity, ValueVisitor& visitor);

}  // namespace vdafs

#endif
