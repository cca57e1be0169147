// The test driver: runs the navigation library through its built-in test
// sequence and writes the report through the record statements.
#ifndef GEONAV_DRIVER_TEST_H
#define GEONAV_DRIVER_TEST_H

namespace geonav {

void TEST();

} // namespace geonav

#endif
