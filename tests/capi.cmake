# The C interface, called from a program compiled as C against the shared
# library.
add_executable(capi_test ${CMAKE_CURRENT_SOURCE_DIR}/capi_test.c)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/capi_test.c PROPERTIES LANGUAGE C)
target_link_libraries(capi_test PRIVATE geonav_shared m)
add_test(NAME capi_test COMMAND capi_test)

# The same library through Python's ctypes, where an interpreter is at hand.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME capi_ctypes
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/capi_ctypes.py
            $<TARGET_FILE:geonav_shared>)
  if(GEONAV_SANITIZE)
    # The interpreter is not instrumented; the sanitizer runtime goes first.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE GEONAV_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    set_tests_properties(capi_ctypes PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${GEONAV_ASAN_RUNTIME};ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()

# The shared table of edge cases through the C interface.
add_executable(capi_edge_cases ${CMAKE_CURRENT_SOURCE_DIR}/capi_edge_cases.c)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/capi_edge_cases.c PROPERTIES LANGUAGE C)
target_link_libraries(capi_edge_cases PRIVATE geonav_shared)
add_test(NAME capi_edge_cases
  COMMAND capi_edge_cases ${CMAKE_CURRENT_SOURCE_DIR}/data/edge_cases.txt)
