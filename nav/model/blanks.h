// Internal: the blanks of record files and point streams, shared by the
// record reader and the command-line tool.
#ifndef GEONAV_BLANKS_H
#define GEONAV_BLANKS_H

#include <string_view>

namespace geonav {

// Space, tab, and the carriage return of a CR LF line end.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text without its leading and trailing blanks.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

} // namespace geonav

#endif
