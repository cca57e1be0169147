# The command-line tool geonav, at build/geonav. Its option parser and column
# handling form a library of their own so that the tests can call them
# directly; records are read by the navigation library. Grids are written
# with the NetCDF C library, pictures with libpng.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETCDF REQUIRED IMPORTED_TARGET netcdf)
pkg_check_modules(GRID_HDF5 REQUIRED IMPORTED_TARGET hdf5)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(PNG REQUIRED)

add_library(geonav_cli_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp)
target_include_directories(geonav_cli_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(geonav_cli_core PUBLIC geonav_nav)
target_compile_definitions(geonav_cli_core PRIVATE GEONAV_VERSION="${PROJECT_VERSION}")

add_executable(geonav
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quicklook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(geonav PRIVATE geonav_cli_core geonav_nav
  PkgConfig::NETCDF PkgConfig::GRID_HDF5 PkgConfig::LIBDEFLATE PNG::PNG)
set_target_properties(geonav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(GNUInstallDirs)
install(TARGETS geonav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
