# The report probe: one templated record on standard output, run by the unit
# tests with standard output on a full device, a closed pipe or nothing at all.
add_executable(report_probe ${CMAKE_CURRENT_SOURCE_DIR}/report_probe.cpp)
target_link_libraries(report_probe PRIVATE geonav_report)
target_compile_definitions(unit_tests PRIVATE GEONAV_REPORT_PROBE="$<TARGET_FILE:report_probe>")
add_dependencies(unit_tests report_probe)
