# Script of the build without GoogleTest and Google Benchmark: README's
# options, with both packages made unfindable.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

file(REMOVE_RECURSE ${BUILD})
step("configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DGEONAV_BUILD_TESTS=OFF -DGEONAV_BUILD_BENCH=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
step("build" ${CMAKE_COMMAND} --build ${BUILD} -j 8 --target TEST geonav)
step("run the driver" ${BUILD}/TEST)
step("run the tool" ${BUILD}/geonav model --builtin-record)
file(REMOVE_RECURSE ${BUILD})
