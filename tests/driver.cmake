# The driver tests read the built-in record directly.
target_link_libraries(unit_tests PRIVATE geonav_testdata)
