# Fuzz targets, tests/fuzz/fuzz_NAME.cpp, each an LLVMFuzzerTestOneInput that
# checks properties of what it navigates or parses.
#
# Every build replays the committed corpus (tests/fuzz/corpus/NAME/) through
# each target's entry point with a plain main, as the CTest tests
# fuzz_replay_NAME, so that every input that once showed a fault stays
# checked. With GEONAV_FUZZ=ON (clang only) the libFuzzer executables
# fuzz_NAME are built as well; tests/fuzz/README.md says how to run them.
set(GEONAV_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
set(GEONAV_FUZZ_TARGETS record_text record_binary columns options capi)
# The tool's point streams fed their own output: with the tool's commands,
# where the tool is built.
if(TARGET geonav)
  list(APPEND GEONAV_FUZZ_TARGETS pipeline)
  get_target_property(GEONAV_TOOL_SOURCES geonav SOURCES)
  list(FILTER GEONAV_TOOL_SOURCES EXCLUDE REGEX "/main\\.cpp$")
  get_target_property(GEONAV_TOOL_LIBRARIES geonav LINK_LIBRARIES)
endif()

function(geonav_fuzz_target target name)
  target_include_directories(${target} PRIVATE ${GEONAV_FUZZ_DIR})
  target_link_libraries(${target} PRIVATE geonav_nav)
  if(name STREQUAL "columns" OR name STREQUAL "options")
    target_link_libraries(${target} PRIVATE geonav_cli_core)
  endif()
  if(name STREQUAL "pipeline")
    target_sources(${target} PRIVATE ${GEONAV_TOOL_SOURCES})
    target_link_libraries(${target} PRIVATE ${GEONAV_TOOL_LIBRARIES})
    target_compile_definitions(${target} PRIVATE GEONAV_VERSION="${PROJECT_VERSION}")
  endif()
endfunction()

foreach(name ${GEONAV_FUZZ_TARGETS})
  add_executable(fuzz_replay_${name} ${GEONAV_FUZZ_DIR}/fuzz_${name}.cpp
                                     ${GEONAV_FUZZ_DIR}/replay_main.cpp)
  geonav_fuzz_target(fuzz_replay_${name} ${name})
  add_test(NAME fuzz_replay_${name}
    COMMAND fuzz_replay_${name} ${GEONAV_FUZZ_DIR}/corpus/${name})
endforeach()

# Writes the generated part of the seed corpus (tests/fuzz/README.md).
add_executable(fuzz_make_corpus EXCLUDE_FROM_ALL ${GEONAV_FUZZ_DIR}/make_corpus.cpp)
target_link_libraries(fuzz_make_corpus PRIVATE geonav_nav)

option(GEONAV_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(GEONAV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "GEONAV_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang")
  endif()
  # The libraries get the fuzzer's coverage instrumentation and the
  # sanitizers; everything that links them links the sanitizer runtimes.
  set(GEONAV_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                             -fno-omit-frame-pointer)
  foreach(lib geonav_nav geonav_report geonav_cli_core geonav_testdata)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link ${GEONAV_FUZZ_SANITIZERS})
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  endforeach()
  foreach(name ${GEONAV_FUZZ_TARGETS})
    add_executable(fuzz_${name} ${GEONAV_FUZZ_DIR}/fuzz_${name}.cpp)
    geonav_fuzz_target(fuzz_${name} ${name})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${GEONAV_FUZZ_SANITIZERS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    list(APPEND GEONAV_FUZZ_EXECUTABLES fuzz_${name})
  endforeach()
  add_custom_target(fuzz DEPENDS ${GEONAV_FUZZ_EXECUTABLES})
endif()
