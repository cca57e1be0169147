# The library as an installed product: a self-contained shared library for
# callers from other languages, and the install rules with the CMake package
# and the pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# libgeonav.so: the navigation routines, the output layer and the C
# interface in one shared object, so that a ctypes or Fortran caller loads a
# single file. It is built from the same sources as the two static libraries.
get_target_property(GEONAV_NAV_SOURCES geonav_nav SOURCES)
get_target_property(GEONAV_REPORT_SOURCES geonav_report SOURCES)
add_library(geonav_shared SHARED ${GEONAV_NAV_SOURCES} ${GEONAV_REPORT_SOURCES})
add_library(geonav::shared ALIAS geonav_shared)
set_target_properties(geonav_shared PROPERTIES
  OUTPUT_NAME geonav
  EXPORT_NAME shared
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(geonav_shared PUBLIC
  "$<BUILD_INTERFACE:${GEONAV_NAV_INCLUDE_DIRS}>"
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/report>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
find_package(Threads REQUIRED)
target_link_libraries(geonav_shared PUBLIC Threads::Threads PRIVATE m)
if(GEONAV_PROJ_TARGET)
  target_link_libraries(geonav_shared PRIVATE ${GEONAV_PROJ_TARGET})
  target_compile_definitions(geonav_shared PUBLIC GEONAV_HAVE_PROJ=1)
endif()
target_compile_features(geonav_shared PUBLIC cxx_std_20)

set_target_properties(geonav_report PROPERTIES EXPORT_NAME report)

install(TARGETS geonav_nav geonav_report geonav_shared
  EXPORT geonavTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The public headers, included as <geonav/NAME.h>: consumers have the include
# directory itself on their path (see the targets' and geonav.pc's include
# directories), so no generic name such as bulk.h or statement.h is on it.
# numerics.h is internal to the routines.
install(FILES
  ${PROJECT_SOURCE_DIR}/nav/routines/geonav.h
  ${PROJECT_SOURCE_DIR}/nav/bulk/bulk.h
  ${PROJECT_SOURCE_DIR}/nav/bulk/time_offsets.h
  ${PROJECT_SOURCE_DIR}/nav/model/model.h
  ${PROJECT_SOURCE_DIR}/nav/model/record_io.h
  ${PROJECT_SOURCE_DIR}/nav/model/edge.h
  ${PROJECT_SOURCE_DIR}/nav/routines/constants.h
  ${PROJECT_SOURCE_DIR}/nav/model/timeline.h
  ${PROJECT_SOURCE_DIR}/nav/model/timeline_navigator.h
  ${PROJECT_SOURCE_DIR}/nav/capi/geonav_c.h
  ${PROJECT_SOURCE_DIR}/nav/remap/remap.h
  ${PROJECT_SOURCE_DIR}/nav/remap/proj_grid.h
  ${PROJECT_SOURCE_DIR}/report/statement.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/geonav)

set(GEONAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/geonav)
install(EXPORT geonavTargets NAMESPACE geonav:: DESTINATION ${GEONAV_CMAKE_DIR})
if(GEONAV_PROJ_TARGET STREQUAL "PROJ::proj")
  set(GEONAV_PROJ_CONFIG TRUE)
else()
  set(GEONAV_PROJ_CONFIG FALSE)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/geonavConfig.cmake.in
  ${PROJECT_BINARY_DIR}/geonavConfig.cmake
  INSTALL_DESTINATION ${GEONAV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/geonavConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/geonavConfig.cmake
  ${PROJECT_BINARY_DIR}/geonavConfigVersion.cmake
  DESTINATION ${GEONAV_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so the tree may
# be installed under any prefix (cmake --install --prefix).
file(RELATIVE_PATH GEONAV_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/geonav.pc.in ${PROJECT_BINARY_DIR}/geonav.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/geonav.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
