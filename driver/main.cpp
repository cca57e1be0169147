// Entry of the test driver: the report goes to standard output, and the
// program ends with status 0 whatever the statuses met during the run.
#include "statement.h"
#include "test.h"

int main() {
  geonav::report::open();
  geonav::TEST();
  geonav::report::close();
  return 0;
}
