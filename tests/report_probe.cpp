// Writes one templated report record on standard output, as the test driver's
// first statement does; used to watch how the report stream fails.
#include "statement.h"

int main() {
  geonav::report::open();
  geonav::report::Statement s;
  s.begin({"./TEST", 209}, "(1X,'EPOCH TIME test =',F15.5)");
  s.put(20557830.0);
  s.finish();
  geonav::report::close();
  return 0;
}
