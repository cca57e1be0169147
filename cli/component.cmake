# The command-line tool geonav, at build/geonav. Its option parser and column
# handling form a library of their own so that the tests can call them
# directly; records are read by the navigation library. Grids are written
# with the NetCDF C library and HDF5 (their chunks compressed by libdeflate),
# pictures with libpng; each of the two outputs is built when its libraries
# are found, and the tool says otherwise when asked for it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(NETCDF QUIET IMPORTED_TARGET netcdf)
  pkg_check_modules(GRID_HDF5 QUIET IMPORTED_TARGET hdf5)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
find_package(PNG QUIET)

add_library(geonav_cli_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp)
target_include_directories(geonav_cli_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(geonav_cli_core PUBLIC geonav_nav)
target_compile_definitions(geonav_cli_core PRIVATE GEONAV_VERSION="${PROJECT_VERSION}")

add_executable(geonav
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs_off.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(geonav PRIVATE geonav_cli_core geonav_nav)
set_target_properties(geonav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The grid writer, a library of its own for the Python package too.
if(NETCDF_FOUND AND GRID_HDF5_FOUND AND LIBDEFLATE_FOUND)
  add_library(geonav_cli_grid STATIC ${CMAKE_CURRENT_LIST_DIR}/grid.cpp)
  target_link_libraries(geonav_cli_grid PUBLIC geonav_cli_core geonav_nav
    PkgConfig::NETCDF PkgConfig::GRID_HDF5 PkgConfig::LIBDEFLATE)
  target_link_libraries(geonav PRIVATE geonav_cli_grid)
  target_compile_definitions(geonav PRIVATE GEONAV_WITH_GRID)
else()
  message(STATUS "geonav: the tool's grid output (geonav grid) is off: install libnetcdf-dev libhdf5-dev libdeflate-dev")
endif()
if(PNG_FOUND)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/quicklook.cpp)
  target_link_libraries(geonav PRIVATE PNG::PNG)
  target_compile_definitions(geonav PRIVATE GEONAV_WITH_QUICKLOOK)
else()
  message(STATUS "geonav: the tool's picture output (geonav quicklook) is off: install libpng-dev")
endif()

include(GNUInstallDirs)
install(TARGETS geonav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
