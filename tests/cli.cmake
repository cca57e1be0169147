# The command-line tool: its reader and parser are linked into the unit
# tests, and the end-to-end tests run build/geonav.
target_link_libraries(unit_tests PRIVATE geonav_cli_core geonav_testdata)
target_compile_definitions(unit_tests PRIVATE GEONAV_CLI_EXE="$<TARGET_FILE:geonav>")
add_dependencies(unit_tests geonav)
