# The command-line tool: its parser and columns are linked into the unit
# tests, which also read its NetCDF files and PNG pictures back, and the
# end-to-end tests run build/geonav. Without the tool's file outputs their
# tests are left out.
target_link_libraries(unit_tests PRIVATE geonav_cli_core geonav_testdata)
if(TARGET geonav_cli_grid AND PNG_FOUND)
  target_link_libraries(unit_tests PRIVATE PkgConfig::NETCDF PNG::PNG)
else()
  get_target_property(GEONAV_UNIT_SOURCES unit_tests SOURCES)
  list(REMOVE_ITEM GEONAV_UNIT_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_cli_grid.cpp)
  set_property(TARGET unit_tests PROPERTY SOURCES ${GEONAV_UNIT_SOURCES})
endif()
target_compile_definitions(unit_tests PRIVATE GEONAV_CLI_EXE="$<TARGET_FILE:geonav>")
add_dependencies(unit_tests geonav)
