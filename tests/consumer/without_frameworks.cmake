# Script of the core build with every optional dependency hidden: NetCDF and
# PROJ (through pkg-config), GDAL, libpng, Python 3 and pybind11, GoogleTest and
# Google Benchmark made unfindable. The project still configures and builds
# the library, the driver and the tool, TEST still prints its reference
# report, and each part left out says so in one line.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${BUILD})
set(hidden PkgConfig PNG Python3 pybind11 GTest benchmark PROJ GDAL)
set(hide)
foreach(package ${hidden})
  list(APPEND hide -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()
step("configure with ${hidden} hidden" ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${hide})
foreach(off "grid command is off" "quicklook command is off" "remap command is off" "Python package off" "tests off"
            "benchmarks off")
  string(FIND "${step_output}" "geonav: the tool's ${off}" at_tool)
  string(FIND "${step_output}" "geonav: ${off}" at)
  if(at EQUAL -1 AND at_tool EQUAL -1)
    message(FATAL_ERROR "no line says '${off}':\n${step_output}")
  endif()
endforeach()
step("build" ${CMAKE_COMMAND} --build ${BUILD} -j 8 --target TEST geonav)
execute_process(COMMAND ${BUILD}/TEST OUTPUT_FILE ${BUILD}/TEST.out RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILD}/TEST.out
  ${SOURCE}/tests/data/TEST.report RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
  message(FATAL_ERROR "TEST (status ${rc}) does not print tests/data/TEST.report")
endif()
message(STATUS "TEST matches its report: ok")
step("run the tool" ${BUILD}/geonav model --builtin-record)
file(REMOVE_RECURSE ${BUILD})
