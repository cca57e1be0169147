# The Python package geonav: the compiled extension geonav._geonav (pybind11,
# numpy) and the pure-Python modules around it. In the build tree the package
# is build/python/geonav, so PYTHONPATH=build/python imports it;
# cmake --install puts it into the interpreter's platform site-packages
# directory under the install prefix.
option(GEONAV_BUILD_PYTHON "Build the Python package (needs Python 3 development files and pybind11)" ON)

if(GEONAV_BUILD_PYTHON)
  # Debian's interpreter carries the python3-* packages the package and its
  # tests use; another python3 earlier on PATH may not.
  if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter")
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_Development.Module_FOUND)
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python3_Development.Module_FOUND)
    set(GEONAV_PYTHON_OFF "Python 3 development files not found (Debian: python3-dev)")
  elseif(NOT pybind11_FOUND)
    set(GEONAV_PYTHON_OFF "pybind11 not found (Debian: pybind11-dev)")
  else()
    set(GEONAV_PYTHON_TARGET geonav_python)
  endif()
else()
  set(GEONAV_PYTHON_OFF "GEONAV_BUILD_PYTHON is OFF")
endif()
if(GEONAV_PYTHON_OFF)
  message(STATUS "geonav: Python package off: ${GEONAV_PYTHON_OFF}")
endif()

if(GEONAV_PYTHON_TARGET)
  set(GEONAV_PYTHON_PACKAGE_DIR ${PROJECT_BINARY_DIR}/python/geonav)
  # NO_EXTRAS: no link-time optimisation, which would compile the conversions
  # again at link time, away from the evaluation flags above.
  pybind11_add_module(geonav_python MODULE NO_EXTRAS ${CMAKE_CURRENT_LIST_DIR}/geonav_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grid_binding.cpp)
  target_link_libraries(geonav_python PRIVATE geonav_nav)
  target_compile_definitions(geonav_python PRIVATE GEONAV_VERSION="${PROJECT_VERSION}")
  # The tool's grid writer, where it is built.
  if(TARGET geonav_cli_grid)
    target_link_libraries(geonav_python PRIVATE geonav_cli_grid)
    target_compile_definitions(geonav_python PRIVATE GEONAV_PYTHON_GRID_WRITER)
  endif()
  # The library's symbols stay inside the extension, so that it cannot bind
  # to, or be bound by, another copy of the library in the same process
  # (libgeonav.so loaded through ctypes, for instance).
  target_link_options(geonav_python PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(geonav_python PROPERTIES
    OUTPUT_NAME _geonav
    LIBRARY_OUTPUT_DIRECTORY ${GEONAV_PYTHON_PACKAGE_DIR})

  # The pure-Python modules, copied next to the extension.
  file(GLOB GEONAV_PYTHON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/geonav/*.py)
  foreach(src ${GEONAV_PYTHON_SOURCES})
    get_filename_component(name ${src} NAME)
    configure_file(${src} ${GEONAV_PYTHON_PACKAGE_DIR}/${name} COPYONLY)
  endforeach()

  # The package's metadata (importlib.metadata.version("geonav")), beside the
  # package in the build tree and in the install.
  set(GEONAV_PYTHON_DIST_INFO geonav-${PROJECT_VERSION}.dist-info)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/METADATA.in
    ${PROJECT_BINARY_DIR}/python/${GEONAV_PYTHON_DIST_INFO}/METADATA @ONLY)

  # Install directory: the interpreter's platform site-packages path with
  # the install prefix as its base, relative to that prefix. Debian's default
  # scheme puts installs under <base>/local; the install prefix already says
  # where the tree goes (/usr/local by default), so that part is left out.
  if(NOT DEFINED GEONAV_PYTHON_INSTALL_DIR)
    execute_process(
      COMMAND ${Python3_EXECUTABLE} -c
        "import os, sysconfig; p = '/prefix'; d = sysconfig.get_path('platlib', vars={'base': p, 'platbase': p}); r = os.path.relpath(d, p); print(r[len('local/'):] if r.startswith('local/') else r)"
      OUTPUT_VARIABLE GEONAV_PYTHON_SITE OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE GEONAV_PYTHON_SITE_RESULT)
    if(NOT GEONAV_PYTHON_SITE_RESULT EQUAL 0 OR GEONAV_PYTHON_SITE STREQUAL "")
      set(GEONAV_PYTHON_SITE lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages)
    endif()
    set(GEONAV_PYTHON_INSTALL_DIR ${GEONAV_PYTHON_SITE} CACHE STRING
      "Install directory of the Python package, relative to the install prefix")
  endif()
  install(TARGETS geonav_python LIBRARY DESTINATION ${GEONAV_PYTHON_INSTALL_DIR}/geonav)
  install(FILES ${GEONAV_PYTHON_SOURCES} DESTINATION ${GEONAV_PYTHON_INSTALL_DIR}/geonav)
  install(FILES ${PROJECT_BINARY_DIR}/python/${GEONAV_PYTHON_DIST_INFO}/METADATA
    DESTINATION ${GEONAV_PYTHON_INSTALL_DIR}/${GEONAV_PYTHON_DIST_INFO})
endif()
