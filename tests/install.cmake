# Installs the build into a prefix under the build tree, then configures,
# builds and runs a small project that uses the installed package through
# find_package and through pkg-config.
set(GEONAV_CONSUMER_FLAGS "")
if(GEONAV_SANITIZE)
  # The installed static libraries carry the sanitizer instrumentation.
  set(GEONAV_CONSUMER_FLAGS "-fsanitize=address,undefined")
endif()
add_test(NAME install_consumer
  COMMAND ${CMAKE_COMMAND}
    -DGEONAV_BUILD=${PROJECT_BINARY_DIR}
    -DPREFIX=${PROJECT_BINARY_DIR}/install-test/prefix
    -DCONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DCONSUMER_BUILD=${PROJECT_BINARY_DIR}/install-test/consumer
    -DGENERATOR=${CMAKE_GENERATOR}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DBUILD_TYPE=$<CONFIG>
    -DFLAGS=${GEONAV_CONSUMER_FLAGS}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run.cmake)
set_tests_properties(install_consumer PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# The core with every optional dependency hidden (also a step of .ci/run):
# the library, the driver and the tool build, and TEST matches its report.
add_test(NAME build_with_optional_parts_hidden
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${PROJECT_SOURCE_DIR}
    -DBUILD=${PROJECT_BINARY_DIR}/install-test/core-only
    -DGENERATOR=${CMAKE_GENERATOR}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/without_frameworks.cmake)
set_tests_properties(build_with_optional_parts_hidden PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
