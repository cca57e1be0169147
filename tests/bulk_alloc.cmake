# Heap use of the bulk calls, counted by a replaced global operator new in a
# program of its own, so that no other test runs with the counting allocator.
add_executable(bulk_alloc_test ${CMAKE_CURRENT_SOURCE_DIR}/bulk_alloc_test.cpp)
target_include_directories(bulk_alloc_test PRIVATE ${PROJECT_SOURCE_DIR}/nav)
target_link_libraries(bulk_alloc_test PRIVATE geonav_nav geonav_report geonav_testdata GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(bulk_alloc_test DISCOVERY_TIMEOUT 60)

# The bulk tests compare against the driver's model.
target_link_libraries(unit_tests PRIVATE geonav_testdata)
