# The command-line tool: its parser and columns are linked into the unit
# tests, which also read its NetCDF files and PNG pictures back, and the
# end-to-end tests run build/geonav.
target_link_libraries(unit_tests PRIVATE geonav_cli_core geonav_testdata PkgConfig::NETCDF
  PNG::PNG)
target_compile_definitions(unit_tests PRIVATE GEONAV_CLI_EXE="$<TARGET_FILE:geonav>")
add_dependencies(unit_tests geonav)
