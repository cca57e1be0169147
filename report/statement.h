// The record statement: the one way in which geonav writes its report.
//
//   report::Statement s;
//   s.begin({"./TEST", 209}, "(1X,'EPOCH TIME test =',F15.5)");
//   s.put(EPOCH);
//   s.finish();
//
// With a template, begin/put/finish walk the template's descriptors (nX,
// 'text', Iw, Fw.d, rFw.d, /); without one, the statement writes one
// free-format record. Items are 32-bit integers, singles or doubles, rendered
// from their exact value at their own width. Every record is followed by CR LF
// and written to the report stream as soon as it is complete.
//
// If the stream cannot be written, the process prints a diagnostic naming the
// statement's locus and the system's reason on standard error and exits with
// status 2.
#ifndef GEONAV_REPORT_STATEMENT_H
#define GEONAV_REPORT_STATEMENT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace geonav::report {

// Where a statement stands in the program: source name and statement number.
struct Locus {
  const char *source;
  int number;
};

class Statement {
public:
  Statement();
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  // Templated statement.
  void begin(Locus locus, std::string_view format);
  // Free-format statement.
  void begin(Locus locus);

  void put(std::int32_t item);
  void put(float item);
  void put(double item);
  // Items of any other type are a programming error.
  template <class T> void put(T) = delete;

  void finish();

private:
  struct Impl;
  Impl *impl_;
};

// Starts the output layer on a file descriptor (1, standard output, by
// default). A broken pipe is then reported as a write failure, not a signal.
void open(int fd = 1);
// Writes out anything still buffered.
void close();

} // namespace geonav::report

#endif
