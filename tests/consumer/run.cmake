# Script of the install test: install, configure, build, run. Every step must
# succeed; the first one that fails ends the test with its output.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${CONSUMER_BUILD})
step("install" ${CMAKE_COMMAND} --install ${GEONAV_BUILD} --prefix ${PREFIX} --config ${BUILD_TYPE})

foreach(header geonav.h bulk.h model.h record_io.h geonav_c.h statement.h)
  if(NOT EXISTS ${PREFIX}/include/geonav/${header})
    message(FATAL_ERROR "header ${header} not installed")
  endif()
endforeach()
if(EXISTS ${PREFIX}/include/geonav/numerics.h)
  message(FATAL_ERROR "the internal numerics.h is installed")
endif()

# pkg-config looks only into the temporary prefix.
file(GLOB_RECURSE pcfile ${PREFIX}/*/geonav.pc)
if(NOT pcfile)
  message(FATAL_ERROR "geonav.pc not installed")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
set(ENV{PKG_CONFIG_PATH} "")

# The include path is the include directory, where the headers are
# <geonav/NAME.h>.
execute_process(COMMAND pkg-config --cflags geonav OUTPUT_VARIABLE cflags
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^-I" "" include_dir "${cflags}")
file(REAL_PATH "${include_dir}" include_dir)
file(REAL_PATH "${PREFIX}/include" expected_dir)
if(NOT include_dir STREQUAL expected_dir)
  message(FATAL_ERROR "pkg-config --cflags geonav gives '${cflags}', not -I${PREFIX}/include")
endif()

# README's model example and the output it shows, taken from README.md.
file(READ ${CONSUMER_SOURCE}/../../README.md readme)
string(REGEX MATCH "```cpp\n(#include <geonav/model.h>[^`]*)```\n\n```console\n[$] ./model_example\n([^\n]*)\n"
  example "${readme}")
if(NOT example)
  message(FATAL_ERROR "README.md has no model example followed by its run")
endif()
set(readme_output "${CMAKE_MATCH_2}")
file(MAKE_DIRECTORY ${CONSUMER_BUILD})
file(WRITE ${CONSUMER_BUILD}/readme_example.cpp "${CMAKE_MATCH_1}")

step("configure consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${CONSUMER_BUILD}
  -G ${GENERATOR}
  -DGEONAV_README_EXAMPLE=${CONSUMER_BUILD}/readme_example.cpp
  -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build consumer" ${CMAKE_COMMAND} --build ${CONSUMER_BUILD} --config ${BUILD_TYPE})
step("run consumer (find_package, static)" ${CONSUMER_BUILD}/consumer_cxx)
step("run consumer (pkg-config, shared, C)" ${CONSUMER_BUILD}/consumer_c)
execute_process(COMMAND ${CONSUMER_BUILD}/consumer_readme RESULT_VARIABLE rc
  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT out STREQUAL readme_output)
  message(FATAL_ERROR "README's example printed '${out}' (${rc}), README shows '${readme_output}'")
endif()
message(STATUS "README's example (find_package, no standard set): ok")

# README's pkg-config commands as a user pastes them, with the prefix of this
# test: the variable exported before $(pkg-config ...) runs, and a run path so
# that the program finds libgeonav.so.
file(MAKE_DIRECTORY ${CONSUMER_BUILD}/pasted)
step("README's pkg-config example" sh -c "unset PKG_CONFIG_LIBDIR
export PKG_CONFIG_PATH=${pcdir}
cc ${CONSUMER_SOURCE}/main.c $(pkg-config --cflags --libs geonav) -Wl,-rpath,$(pkg-config --variable=libdir geonav) ${FLAGS} -o ${CONSUMER_BUILD}/pasted/app
${CONSUMER_BUILD}/pasted/app")

# The installed tool runs from its place.
step("installed geonav --version" ${PREFIX}/bin/geonav --version)
step("installed geonav model" ${PREFIX}/bin/geonav model --builtin-record)
