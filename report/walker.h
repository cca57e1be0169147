// The record template and its walker.
//
// A template is "(" descriptor list ")" with the descriptors nX, 'text', Iw,
// Fw.d, rFw.d and "/", separated by commas ("/" needs none); blanks outside
// quoted text are ignored. The walker acts on the descriptors from the left,
// waits at each field descriptor for the item of that field, and after an item
// goes on up to the next field or the end of the template. A put that arrives
// at the end emits the current record and starts again at the first
// descriptor in a new record.
//
// Anything else in a template, an item of the wrong kind for its field, or an
// item for a template without fields is a programming error: the process
// aborts with a message naming the template and the position.
#ifndef GEONAV_REPORT_WALKER_H
#define GEONAV_REPORT_WALKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace geonav::report::walker {

struct Descriptor {
  enum class Kind { Skip, Text, Integer, Real, Slash };
  Kind kind;
  int width = 0;          // columns of nX, Iw or Fw.d
  int decimals = 0;       // d of Fw.d
  std::string text;       // 'text'
  std::size_t column = 0; // 1-based place in the template, for messages
};

// Reads a template into its descriptors, rFw.d unrolled into r fields.
std::vector<Descriptor> parse(std::string_view format);

// Reports a programming error in the use of a template and aborts.
[[noreturn]] void fail(std::string_view format, std::size_t column, const std::string &what);

// One output line being built: a current column and the length written so far.
class Record {
public:
  void skip(int columns) { column_ += static_cast<std::size_t>(columns); }
  void write(std::string_view text);
  std::string_view text() const { return text_; }

private:
  std::string text_;
  std::size_t column_ = 0;
};

class Walker {
public:
  using Emit = std::function<void(std::string_view record)>;

  // Starts an empty record and acts on the descriptors up to the first field.
  Walker(std::string_view format, Emit emit);

  void put(std::int32_t item);
  void put(float item);
  void put(double item);
  // Emits the current record, also when it is empty.
  void finish();

private:
  template <class Render> void field(Descriptor::Kind kind, const char *item_kind, Render render);
  void advance();
  void emit_record();

  std::string format_;
  std::vector<Descriptor> descriptors_;
  std::size_t next_ = 0;
  bool has_field_ = false;
  Record record_;
  Emit emit_;
};

} // namespace geonav::report::walker

#endif
