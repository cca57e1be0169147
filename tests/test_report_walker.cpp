// The template walker: which records a template gives for a sequence of items,
// and when each record is emitted; and the loud failures on templates or items
// it cannot serve.
#include "walker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

using geonav::report::walker::Walker;
using Item = std::variant<std::int32_t, float, double>;
using Records = std::vector<std::string>;

Records walk(const char *format, const std::vector<Item> &items) {
  Records out;
  // The record arrives as a view, so it is copied into a string that outlives the callback.
  Walker w(format, [&](std::string_view r) { out.emplace_back(r); });
  for (const Item &item : items)
    std::visit([&](auto v) { w.put(v); }, item);
  // Emits the record still open; without it "(I2)" with one item would give no record at all.
  w.finish();
  return out;
}

struct WalkCase {
  const char *name;
  const char *format;
  // The literal picks the type held: 7 is an integer, 1.5f a single and 1.5 a double, and put is
  // called with that type.
  std::vector<Item> items;
  Records expected;
};

// Three fields per pass, so twelve items run through it four times and give four records.
const char *const DETECTOR = "(5X,'DETECTOR #',I1,3X,'LAT =',F8.4,2X,'LON =',F9.4)";

// Several rules meet here. A skip takes effect only when something follows it, so "(I2,3X)" gives
// " 7". When the items run out, text is still written up to the next field. When the template runs
// out first, it starts again in a new record: "(I2/)" with 1 and 2 gives " 1", the empty record
// after the slash, then " 2" and another empty one.
TEST(ReportWalker, Records) {
  const WalkCase cases[] = {
      {"one field after text",
       "(1X,'EPOCH TIME test =',F15.5)",
       {20557830.0},
       {" EPOCH TIME test = 20557830.00000"}},
      {"field filling its columns after text", "(1X,'LON =',F9.4)", {-150.0}, {" LON =-150.0000"}},
      {"text after a field", "(1X,'ROLL =',F8.4,' (mrad)')", {1.5f}, {" ROLL =  1.5000 (mrad)"}},
      {"blanks inside quotes count", "('  a  ',I2)", {7}, {"  a   7"}},
      {"blanks outside quotes are ignored",
       "( 1 X , 'x' , I 2 , 2F 6 . 1 )",
       {3, 1.0f, 2.0},
       {" x 3   1.0   2.0"}},
      {"skip before a field", "(3X,I2)", {7}, {"    7"}},
      {"skip at the end adds nothing", "(I2,3X)", {7}, {" 7"}},
      {"repeat count", "(3F5.1)", {1.0f, 2.0f, 3.0}, {"  1.0  2.0  3.0"}},
      {"slash without commas", "(I2/I2)", {1, 2}, {" 1", " 2"}},
      {"slash with commas", "(I2,/,I2)", {1, 2}, {" 1", " 2"}},
      {"slashes in a row give empty records", "(I2//I2)", {1, 2}, {" 1", "", " 2"}},
      {"leading double slash", "(//1X,I2)", {5}, {"", "", "  5"}},
      {"trailing slash", "(1X,I2/)", {5}, {"  5", ""}},
      {"no items: text up to the first field", "(1X,'A',I2,'B')", {}, {" A"}},
      {"template of text alone", "(1X,'HEADER')", {}, {" HEADER"}},
      {"empty template", "()", {}, {""}},
      {"restart at the first descriptor", "(1X,I2,' and')", {1, 2}, {"  1 and", "  2 and"}},
      {"restart after a trailing slash", "(I2/)", {1, 2}, {" 1", "", " 2", ""}},
      {"twelve items, three fields",
       DETECTOR,
       {1, 50.0, -150.0, 2, 50.5, -150.5, 3, 51.0, -151.0, 4, 51.5, -151.5},
       {"     DETECTOR #1   LAT = 50.0000  LON =-150.0000",
        "     DETECTOR #2   LAT = 50.5000  LON =-150.5000",
        "     DETECTOR #3   LAT = 51.0000  LON =-151.0000",
        "     DETECTOR #4   LAT = 51.5000  LON =-151.5000"}},
  };
  for (const WalkCase &c : cases)
    EXPECT_EQ(walk(c.format, c.items), c.expected) << c.name << ": " << c.format;
}

// A "/" reached after a field emits its record when that field's item is put,
// not at finish; a put at the end of the template emits the record it ends.
TEST(ReportWalker, RecordsLeaveAsSoonAsTheyAreComplete) {
  Records out;
  Walker w("(//I2/)", [&](std::string_view r) { out.emplace_back(r); });
  // The constructor already walks up to the first field, so the callback runs before any put and
  // its target has to exist by then.
  EXPECT_EQ(out, (Records{"", ""}));
  w.put(1);
  EXPECT_EQ(out, (Records{"", "", " 1"}));
  w.put(2);
  // The second put first ends the empty record left open by the trailing slash, then starts again:
  // the two leading slashes add two more empty records, and the slash after I2 sends " 2".
  EXPECT_EQ(out, (Records{"", "", " 1", "", "", "", " 2"}));
  w.finish();
  // One more than before: finish emits the empty record opened by the last slash.
  EXPECT_EQ(out.size(), 8u);
  EXPECT_EQ(out.back(), "");
}

// Regex-escapes a template for the death message.
std::string quoted_pattern(const std::string &format, std::size_t column) {
  std::string p = "report template \"";
  for (char ch : format) {
    if (std::string("()[]{}.*+?^$|\\").find(ch) != std::string::npos)
      p += '\\';
    p += ch;
  }
  // The closing colon pins the number, so column 1 cannot pass for column 12.
  return p + "\", column " + std::to_string(column) + ":";
}

struct BadTemplate {
  const char *format;
  // Counted from 1 at the opening parenthesis, blanks included.
  std::size_t column;
};

// The column marks where reading had to stop. "(I2" fails at 4, one past its end, while an
// unclosed quote is reported where it opens. A doubled quote is no escape: in "('it''s')" the text
// ends at column 5, and the next quote at 6 is the error. A repeat count is taken before F but not
// before I.
TEST(ReportWalkerDeathTest, TemplatesOutsideTheNotation) {
  const BadTemplate cases[] = {
      {"I2)", 1},   {"(I2", 4},     {"(I2)x", 5},   {"(E10.3)", 2}, {"(A8)", 2},
      {"(3I5)", 3}, {"(I5.2)", 4},  {"(F8)", 4},    {"(F8.)", 5},   {"(I0)", 3},
      {"(X)", 2},   {"(0X,I2)", 2}, {"(2(I2))", 3}, {"(i2)", 2},    {"(I2,,I3)", 5},
      {"(,I2)", 2}, {"(I2,)", 5},   {"(I2 I3)", 5}, {"('abc)", 2},  {"('it''s')", 6},
  };
  // No item is put, so the constructor itself has to reject the template.
  for (const BadTemplate &c : cases)
    EXPECT_DEATH(Walker(c.format, [](std::string_view) {}), quoted_pattern(c.format, c.column))
        << c.format;
}

// Items are not converted between integer and real in either direction. The column is that of the
// field descriptor, not of the item.
TEST(ReportWalkerDeathTest, ItemsThatTheTemplateCannotTake) {
  auto none = [](std::string_view) {};
  EXPECT_DEATH(
      {
        Walker w("(1X,F8.4)", none);
        w.put(std::int32_t{1});
      },
      quoted_pattern("(1X,F8.4)", 5) + " the real field gets the integer item");
  // The first item fits I2, so the failure has to come from the second put, at column 8 where F8.4
  // starts.
  EXPECT_DEATH(
      {
        Walker w("(1X,I2,F8.4)", none);
        w.put(std::int32_t{1});
        w.put(std::int32_t{2});
      },
      quoted_pattern("(1X,I2,F8.4)", 8) + " the real field gets the integer item");
  EXPECT_DEATH(
      {
        Walker w("(I2)", none);
        w.put(1.0f);
      },
      quoted_pattern("(I2)", 2) + " the integer field gets the single item");
  EXPECT_DEATH(
      {
        Walker w("(I2)", none);
        w.put(1.0);
      },
      quoted_pattern("(I2)", 2) + " the integer field gets the double item");
  // With no field in the template, starting again could never use up the item, so put has to fail;
  // the column is that of the opening parenthesis.
  EXPECT_DEATH(
      {
        Walker w("(1X,'TEXT'/)", none);
        w.put(std::int32_t{1});
      },
      quoted_pattern("(1X,'TEXT'/)", 1) + " an item left over");
}

} // namespace
