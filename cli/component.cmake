# The command-line tool geonav, at build/geonav. Its option parser and column
# handling form a library of their own so that the tests can call them
# directly; records are read by the navigation library. Grids are written
# with the NetCDF C library and HDF5 (their chunks compressed by libdeflate),
# pictures with libpng, remapped images with GDAL; each output is built when
# its libraries are found, and the tool says otherwise when asked for it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NETCDF QUIET IMPORTED_TARGET netcdf)
  pkg_check_modules(GRID_HDF5 QUIET IMPORTED_TARGET hdf5)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
find_package(PNG QUIET)
find_package(GDAL CONFIG QUIET)
if(NETCDF_FOUND AND GRID_HDF5_FOUND AND LIBDEFLATE_FOUND)
  set(GEONAV_TOOL_GRID ON)
else()
  set(GEONAV_TOOL_GRID OFF)
  message(STATUS "geonav: the tool's grid command is off: NetCDF, HDF5 or libdeflate not found (Debian: libnetcdf-dev libhdf5-dev libdeflate-dev and pkg-config)")
endif()
set(GEONAV_TOOL_QUICKLOOK ${PNG_FOUND})
if(NOT GEONAV_TOOL_QUICKLOOK)
  message(STATUS "geonav: the tool's quicklook command is off: libpng not found (Debian: libpng-dev)")
endif()
if(TARGET GDAL::GDAL AND NETCDF_FOUND)
  set(GEONAV_TOOL_REMAP ON)
else()
  set(GEONAV_TOOL_REMAP OFF)
  message(STATUS "geonav: the tool's remap command is off: GDAL or NetCDF not found (Debian: libgdal-dev libnetcdf-dev and pkg-config)")
endif()

add_library(geonav_cli_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp)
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
if(GEONAV_TOOL_GRID)
  add_library(geonav_cli_grid STATIC ${CMAKE_CURRENT_LIST_DIR}/grid.cpp)
  target_link_libraries(geonav_cli_grid PUBLIC geonav_cli_core geonav_nav
    PkgConfig::NETCDF PkgConfig::GRID_HDF5 PkgConfig::LIBDEFLATE)
  target_link_libraries(geonav PRIVATE geonav_cli_grid)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_GRID)
endif()
if(GEONAV_TOOL_QUICKLOOK)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/quicklook.cpp)
  target_link_libraries(geonav PRIVATE PNG::PNG)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_QUICKLOOK)
endif()
# geonav remap reads and writes rasters through GDAL and reads NetCDF
# variables with the NetCDF library.
if(GEONAV_TOOL_REMAP)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remap.cpp)
  target_link_libraries(geonav PRIVATE GDAL::GDAL PkgConfig::NETCDF)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_REMAP)
endif()

include(GNUInstallDirs)
install(TARGETS geonav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
