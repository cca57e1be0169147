# The command-line tool geonav, at build/geonav. Its option parser and column
# handling form a library of their own so that the tests can call them
# directly; records are read by the navigation library. Grids are written
# with the NetCDF C library, pictures with libpng; without one of them the
# tool is built without that command (it says so when asked for it).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NETCDF QUIET IMPORTED_TARGET netcdf)
endif()
find_package(PNG QUIET)
set(GEONAV_TOOL_GRID ${NETCDF_FOUND})
set(GEONAV_TOOL_QUICKLOOK ${PNG_FOUND})
if(NOT GEONAV_TOOL_GRID)
  message(STATUS "geonav: the tool's grid command is off: NetCDF not found (Debian: libnetcdf-dev and pkg-config)")
endif()
if(NOT GEONAV_TOOL_QUICKLOOK)
  message(STATUS "geonav: the tool's quicklook command is off: libpng not found (Debian: libpng-dev)")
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
if(GEONAV_TOOL_GRID)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/grid.cpp)
  target_link_libraries(geonav PRIVATE PkgConfig::NETCDF)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_GRID)
endif()
if(GEONAV_TOOL_QUICKLOOK)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/quicklook.cpp)
  target_link_libraries(geonav PRIVATE PNG::PNG)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_QUICKLOOK)
endif()
set_target_properties(geonav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(GNUInstallDirs)
install(TARGETS geonav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# geonav remap reads and writes rasters through GDAL and reads NetCDF
# variables with the NetCDF library, when both are found.
find_package(GDAL CONFIG QUIET)
if(TARGET GDAL::GDAL AND GEONAV_TOOL_GRID)
  target_sources(geonav PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remap.cpp)
  target_link_libraries(geonav PRIVATE GDAL::GDAL PkgConfig::NETCDF)
else()
  target_compile_definitions(geonav PRIVATE GEONAV_NO_REMAP)
endif()
if(NOT TARGET GDAL::GDAL)
  message(STATUS "geonav: the tool's remap command is off: GDAL not found (Debian: libgdal-dev)")
elseif(NOT GEONAV_TOOL_GRID)
  message(STATUS "geonav: the tool's remap command is off: NetCDF not found (Debian: libnetcdf-dev and pkg-config)")
endif()
