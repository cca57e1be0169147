// Reading, checking and writing orbit-and-attitude records in their two file
// forms, and the sample record.
//
// Binary form: exactly 1344 bytes, the 336 words of 32 bits. The byte order
// is native, big-endian or little-endian; with ByteOrder::Auto the reader
// decides from the words themselves (see parse_binary_record).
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
// must mark exactly these words as integers. Every reader checks the record
// it returns: the harmonic count (K+3) may not exceed 15 and the
// power-weighted count (K+34) may not exceed 4, the room of the block, and
// every real word that the library reads (all but 1-4 and 12-14) must be a
// finite number.
//
// Errors are RecordError exceptions whose message names the file (or the
// name given for the source) and the word or line at fault. Nothing here
// writes to standard output or standard error.
#ifndef GEONAV_RECORD_IO_H
#define GEONAV_RECORD_IO_H

#include "geonav.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace geonav {

enum class RecordFormat { Auto, Binary, Text };

// Byte order of a binary record. Auto: native when the words read plausibly
// in native order, swapped when they read plausibly only swapped; a record
// that reads plausibly in neither order, or (being not the same in both) in
// both, is refused and the message asks for the byte order. A record with
// every series count zero has only its real words to show its order, and
// one of them out of its bounds can make the wrong order the plausible one:
// such a record is taken in its plausible order only when at least four
// words are implausible in the other, and otherwise refused in the same way.
enum class ByteOrder { Auto, Native, Big, Little };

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

// Decodes and checks a binary record; `name` names the source in messages.
OaRecord parse_binary_record(std::string_view bytes, std::string_view name,
                             ByteOrder order = ByteOrder::Auto);
// Decodes and checks a text record; `name` names the source in messages.
OaRecord parse_text_record(std::string_view text, std::string_view name);
// Checks a record in memory (series counts, finite real words); throws
// RecordError naming `name` and the word.
void check_record(const OaRecord &rec, std::string_view name);

// Reads, decodes and checks the record in file `path`. With
// RecordFormat::Auto, a file that holds bytes which cannot occur in text is
// binary; a text file is read as text, except that a file of exactly 1344
// bytes which is not a valid text record is read as binary. `order` applies
// to a binary record.
OaRecord read_record(const std::string &path, RecordFormat format = RecordFormat::Auto,
                     ByteOrder order = ByteOrder::Auto);

// The text form, one word per line with its number and meaning as a comment.
// parse_text_record reads it back bit for bit: a word whose decimal text
// would not read back to its bits (a NaN, for instance) is written as its
// raw bits.
std::string format_text_record(const OaRecord &rec);
// The binary form, 1344 bytes, in the byte order given (Auto: native).
std::string format_binary_record(const OaRecord &rec, ByteOrder order = ByteOrder::Native);

// Writes a record file in the form and order given (Auto: text), through
// the atomic file writer (atomic_file.h), so that an existing file is
// replaced whole or not at all. A record that check_record refuses is not
// written. Throws RecordError.
void write_record(const std::string &path, const OaRecord &rec, RecordFormat format,
                  ByteOrder order = ByteOrder::Native);

// The sample record: the test driver's built-in record, a record a new user
// can start from (geonav record --builtin-record writes it).
extern const OaRecord SAMPLE_RECORD;
const OaRecord &sample_record();

} // namespace geonav

#endif
