# The Python package's tests: pytest on tests/python, one CTest test per
# file, with the package from the build tree and libgeonav.so for the
# comparison through ctypes. Where they cannot run (no package, or no numpy
# or pytest), each file is a test that is skipped and says why.
file(GLOB GEONAV_PYTEST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/test_*.py)
set(GEONAV_PYTEST_OFF "${GEONAV_PYTHON_OFF}")
if(TARGET geonav_python)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy, pytest"
    RESULT_VARIABLE GEONAV_PYTEST_IMPORTS OUTPUT_QUIET ERROR_QUIET)
  if(NOT GEONAV_PYTEST_IMPORTS EQUAL 0)
    set(GEONAV_PYTEST_OFF "numpy or pytest not found (Debian: python3-numpy python3-pytest)")
    message(STATUS "geonav: Python tests skipped: ${GEONAV_PYTEST_OFF}")
  endif()
endif()
if(GEONAV_PYTEST_OFF)
  foreach(file ${GEONAV_PYTEST_FILES})
    get_filename_component(name ${file} NAME_WE)
    add_test(NAME python_${name}
      COMMAND sh -c "echo 'skipped: ${GEONAV_PYTEST_OFF}'; exit 77")
    set_tests_properties(python_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
elseif(TARGET geonav_python)
  set(GEONAV_PYTEST_ENV
    "PYTHONPATH=${PROJECT_BINARY_DIR}/python"
    "PYTHONDONTWRITEBYTECODE=1"
    "GEONAV_SHARED_LIBRARY=$<TARGET_FILE:geonav_shared>"
    "GEONAV_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(GEONAV_SANITIZE)
    # The interpreter is not instrumented; the sanitizer runtime goes first,
    # and the C++ runtime with it, so that the sanitizer finds the C++ throw
    # it intercepts (the interpreter loads the C++ runtime only with the
    # extension). The interpreter's own allocations are not freed at exit, so
    # leaks are not reported.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE GEONAV_PY_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
      OUTPUT_VARIABLE GEONAV_PY_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND GEONAV_PYTEST_ENV "LD_PRELOAD=${GEONAV_PY_ASAN_RUNTIME}:${GEONAV_PY_CXX_RUNTIME}"
      "ASAN_OPTIONS=detect_leaks=0")
  endif()
  foreach(file ${GEONAV_PYTEST_FILES})
    get_filename_component(name ${file} NAME_WE)
    add_test(NAME python_${name}
      COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider -rs ${file}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/python)
    set_tests_properties(python_${name} PROPERTIES ENVIRONMENT "${GEONAV_PYTEST_ENV}" TIMEOUT 600)
  endforeach()
  # A long conversion with a switch interval of its own, and worker
  # processes: alone, not beside other tests.
  foreach(name test_gil test_dask)
    if(TEST python_${name})
      set_tests_properties(python_${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endif()
