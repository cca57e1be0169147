// The record template and its walker.
#include "walker.h"

#include "field.h"

#include <cstdio>
#include <cstdlib>

namespace geonav::report::walker {
namespace {

using Kind = Descriptor::Kind;

// Largest repeat count, width or decimal count a template may give.
constexpr int LARGEST_NUMBER = 1 << 20;

// Reads a template from the left, skipping blanks outside quoted text.
class Reader {
public:
  // Keeps a view, not a copy, so the template text must outlive the reader.
  explicit Reader(std::string_view format) : format_(format) {}

  // The next character that is not a blank, or '\0' at the end.
  char peek() {
    // The position itself moves past the blanks, and number() reads through peek(), so blanks
    // inside a number vanish too: "F1 5.5" reads as F15.5.
    while (at_ < format_.size() && format_[at_] == ' ')
      ++at_;
    return at_ < format_.size() ? format_[at_] : '\0';
  }
  // Counts from 1 and skips blanks first, so a message points at the offending character, or one
  // past the end of the template.
  std::size_t column() {
    peek();
    return at_ + 1;
  }
  void take() { ++at_; }
  bool at_digit() { return peek() >= '0' && peek() <= '9'; }

  int number(const char *what) {
    const std::size_t start = column();
    if (!at_digit())
      error(start, std::string("expected ") + what);
    long value = 0;
    while (at_digit()) {
      // Checking after each digit keeps value at or below 1048576 before the next multiplication,
      // so it cannot overflow however many digits follow.
      value = value * 10 + (peek() - '0');
      if (value > LARGEST_NUMBER)
        error(start, std::string(what) + " too large");
      take();
    }
    return static_cast<int>(value);
  }
  // Counts and field widths go through here, while a decimal count uses number() directly, because
  // F8.0 is valid.
  int positive(const char *what) {
    const std::size_t start = column();
    const int value = number(what);
    if (value == 0)
      error(start, std::string(what) + " must be at least 1");
    return value;
  }

  // Quoted text, blanks included, up to the closing quote.
  std::string quoted() {
    const std::size_t start = column();
    take();
    // The first quote found ends the text; a doubled quote is no escape. 'it''s' ends after "it",
    // and parse() then stops at the next quote for want of a comma.
    const std::size_t close = format_.find('\'', at_);
    if (close == std::string_view::npos)
      error(start, "quoted text without its closing quote");
    std::string text(format_.substr(at_, close - at_));
    at_ = close + 1;
    return text;
  }

  [[noreturn]] void error(std::size_t column, const std::string &what) {
    fail(format_, column, what);
  }

private:
  std::string_view format_;
  std::size_t at_ = 0;
};

// One descriptor other than "/"; rFw.d appends r fields.
void descriptor(Reader &in, std::vector<Descriptor> &out) {
  // Stored with the descriptor so that Walker::field can still point into the template when an
  // item of the wrong kind arrives.
  const std::size_t column = in.column();
  const char c = in.peek();
  if (c == '\'') {
    out.push_back({Kind::Text, 0, 0, in.quoted(), column});
    return;
  }
  if (c == 'I') {
    in.take();
    out.push_back({Kind::Integer, in.positive("field width"), 0, {}, column});
    if (in.peek() == '.')
      in.error(in.column(), "minimum digit count of an integer field is not supported");
    return;
  }
  int count = 1;
  if (in.at_digit()) {
    count = in.positive("count");
    // For X the count becomes the width of a single Skip, so 12X is one descriptor. A bare X
    // without a count is rejected further down.
    if (in.peek() == 'X') {
      in.take();
      out.push_back({Kind::Skip, count, 0, {}, column});
      return;
    }
    if (in.peek() != 'F')
      in.error(in.column(), "a count may only precede X or F");
  }
  if (in.peek() != 'F')
    in.error(column, "unsupported descriptor");
  in.take();
  const int width = in.positive("field width");
  if (in.peek() != '.')
    in.error(in.column(), "expected '.' and the decimal count of the real field");
  in.take();
  const int decimals = in.number("decimal count");
  // Each repeat takes one item, so 3F8.2 becomes three Real descriptors that share one column for
  // messages.
  for (int k = 0; k < count; ++k)
    out.push_back({Kind::Real, width, decimals, {}, column});
}

} // namespace

// A bad template or a mismatched item is treated as a programming error and ends the process. The
// precision in the format string is needed because a string_view need not end in a null character.
void fail(std::string_view format, std::size_t column, const std::string &what) {
  std::fprintf(stderr, "report template \"%.*s\", column %zu: %s\n",
               static_cast<int>(format.size()), format.data(), column, what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Checks the whole template before any item is seen. "(1X,F8.2/I4)" gives Skip, Real, Slash,
// Integer; "()" is valid and gives an empty list.
std::vector<Descriptor> parse(std::string_view format) {
  Reader in(format);
  std::vector<Descriptor> out;
  if (in.peek() != '(')
    in.error(in.column(), "a template starts with '('");
  in.take();
  // After "(" or "/" a descriptor, "/" or ")" may come; after a descriptor
  // ",", "/" or ")"; after "," a descriptor or "/".
  enum class After { Open, Descriptor, Comma, Slash } after = After::Open;
  for (;;) {
    const std::size_t column = in.column();
    const char c = in.peek();
    if (c == ')') {
      if (after == After::Comma)
        in.error(column, "expected a descriptor after ','");
      in.take();
      break;
    }
    if (c == '\0')
      in.error(column, "a template ends with ')'");
    if (c == '/') {
      in.take();
      // A slash needs no commas around it, and each one is kept, so "//" ends two records.
      out.push_back({Kind::Slash, 0, 0, {}, column});
      after = After::Slash;
      continue;
    }
    if (c == ',') {
      // A comma directly after a slash is accepted, so "(I4/,I4)" means the same as "(I4/I4)".
      if (after == After::Open || after == After::Comma)
        in.error(column, "expected a descriptor before ','");
      in.take();
      after = After::Comma;
      continue;
    }
    if (after == After::Descriptor)
      in.error(column, "expected ',' between descriptors");
    descriptor(in, out);
    after = After::Descriptor;
  }
  if (in.peek() != '\0')
    in.error(in.column(), "text after the closing ')'");
  return out;
}

void Record::write(std::string_view text) {
  // After a skip the column can lie beyond the text, and replace() throws for a start past the
  // end. With "AB" and column 5, the text is first padded to five characters. At the end of the
  // text, replace() simply appends.
  if (text_.size() < column_)
    text_.resize(column_, ' ');
  text_.replace(column_, text.size(), text);
  column_ += text.size();
}

Walker::Walker(std::string_view format, Emit emit)
    : format_(format), descriptors_(parse(format)), emit_(std::move(emit)) {
  for (const Descriptor &d : descriptors_)
    has_field_ = has_field_ || d.kind == Kind::Integer || d.kind == Kind::Real;
  // Leading text, skips and slashes take effect before the first item. A leading slash therefore
  // calls emit_ during construction, which is why Statement::begin sets the locus before it
  // creates the walker.
  advance();
}

// Acts on the descriptors up to the next field or the end of the template.
void Walker::advance() {
  // Leaves next_ on a field waiting for its item, or at descriptors_.size() when the template is
  // used up; field() relies on these two outcomes.
  for (; next_ < descriptors_.size(); ++next_) {
    const Descriptor &d = descriptors_[next_];
    if (d.kind == Kind::Integer || d.kind == Kind::Real)
      return;
    if (d.kind == Kind::Skip)
      record_.skip(d.width);
    else if (d.kind == Kind::Text)
      record_.write(d.text);
    else
      emit_record();
  }
}

void Walker::emit_record() {
  emit_(record_.text());
  // Reset only after the callback returns, since the callback receives the record's text. The new
  // record starts again at the first column.
  record_ = Record{};
}

template <class Render>
void Walker::field(Descriptor::Kind kind, const char *item_kind, Render render) {
  // This must come before the rewind: in a template without fields, advance() would run to the end
  // again and leave no descriptor to index.
  if (!has_field_)
    fail(format_, 1,
         std::string("an item left over: the template has no field for the ") + item_kind);
  // an item at the end of the template: new record, first descriptor
  if (next_ == descriptors_.size()) {
    // Surplus items reuse the whole template. Five items with "(2F6.1)" give records of two, two
    // and one, the last written by finish().
    emit_record();
    next_ = 0;
    advance();
  }
  const Descriptor &d = descriptors_[next_];
  if (d.kind != kind)
    fail(format_, d.column,
         std::string("the ") + (d.kind == Kind::Integer ? "integer" : "real") + " field gets the " +
             item_kind);
  record_.write(render(d));
  ++next_;
  // Moving on at once puts the text after a field into the record even if no further item comes:
  // "(I2,' of ',I2)" with only 3 gives " 3 of ".
  advance();
}

void Walker::put(std::int32_t item) {
  field(Kind::Integer, "integer item",
        [&](const Descriptor &d) { return field::integer(item, d.width); });
}
void Walker::put(float item) {
  field(Kind::Real, "single item",
        [&](const Descriptor &d) { return field::real(item, d.width, d.decimals); });
}
void Walker::put(double item) {
  field(Kind::Real, "double item",
        [&](const Descriptor &d) { return field::real(item, d.width, d.decimals); });
}

// Writes the current record even when it is empty, so "(I4/)" with one item gives two records, the
// second empty. Statement::finish discards the walker afterwards, so this runs once per statement.
void Walker::finish() { emit_record(); }

} // namespace geonav::report::walker
