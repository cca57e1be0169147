// Reading a user's orbit-and-attitude record from a file, in binary or text
// form, and checking it before any point is navigated with it.
//
// Binary form: exactly 1344 bytes, the 336 words of 32 bits in the machine's
// native byte order, as the library holds the record in memory.
//
// Text form: one word per line, words 1 to 336 in order.
//   -1.747405      a real word (single), in decimal
//   15i            an integer word (32-bit), marked by the suffix i
//   0x19890320     raw bits, only for the words the library never reads
//                  (1-4 and 12-14)
// '#' starts a comment that runs to the end of the line; blank lines and
// comment lines are skipped.
//
// The integer words are the ten per attitude series block at the block's
// first word K plus 3, 34, 35, 36, 40, 41, 45, 46, 50 and 51; a text record
// must mark exactly these words as integers. In both forms the harmonic count
// (K+3) may not exceed 15 and the power-weighted count (K+34) may not exceed 4,
// the room of the block.
#ifndef GEONAV_CLI_RECORD_IO_H
#define GEONAV_CLI_RECORD_IO_H

#include "geonav.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace geonav::cli {

enum class RecordFormat { Auto, Binary, Text };

// A record that cannot be used. The message names the file and the word or
// line at fault.
class RecordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

constexpr std::size_t BINARY_RECORD_BYTES = OaRecord::WORDS * 4;

// True for the words that hold 32-bit integers.
bool is_integer_word(int n);
// True for the words that no navigation routine reads.
bool is_unread_word(int n);
// What word n holds, in words a user can look up: "harmonic count of the roll
// series block", "reference longitude", ...
std::string describe_word(int n);

// Decodes a binary record; `name` names the source in messages.
OaRecord parse_binary_record(std::string_view bytes, std::string_view name);
// Decodes a text record; `name` names the source in messages.
OaRecord parse_text_record(std::string_view text, std::string_view name);
// Checks the series counts against the room of their blocks.
void check_series_counts(const OaRecord &rec, std::string_view name);

// Reads, decodes and checks the record in file `path`. With Auto, a file that
// holds bytes which cannot occur in text is binary; a text file is read as
// text, except that a file of exactly 1344 bytes which is not a valid text
// record is read as binary.
OaRecord read_record(const std::string &path, RecordFormat format);

// Renders a record in the text form, one word per line with its number and
// meaning as a comment; parse_text_record reads it back bit for bit (unread
// words are written as raw bits).
std::string format_text_record(const OaRecord &rec);

} // namespace geonav::cli

#endif
