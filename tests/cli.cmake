# The command-line tool: its parser and columns are linked into the unit
# tests, which also read its NetCDF files and PNG pictures back, and the
# end-to-end tests run build/geonav.
target_link_libraries(unit_tests PRIVATE geonav_cli_core geonav_testdata)
if(GEONAV_TOOL_GRID AND GEONAV_TOOL_QUICKLOOK)
  target_link_libraries(unit_tests PRIVATE PkgConfig::NETCDF PNG::PNG)
endif()
target_compile_definitions(unit_tests PRIVATE GEONAV_CLI_EXE="$<TARGET_FILE:geonav>")
add_dependencies(unit_tests geonav)
