# cmake --install: the CMake package (find_package(Sorvane)) and the pkg-config files
# (sorvane for the C++ projection, sorvane-c for the C interface).
include(CMakePackageConfigHelpers)
set(SORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sorvane)
install(EXPORT SorvaneTargets NAMESPACE Sorvane:: DESTINATION ${SORVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SorvaneConfig.cmake INSTALL_DESTINATION ${SORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SorvaneConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SorvaneConfig.cmake ${PROJECT_BINARY_DIR}/SorvaneConfigVersion.cmake
  DESTINATION ${SORVANE_CMAKE_DIR})

# The pkg-config files are written when installing, for the prefix installed to.
set(SORVANE_PC_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/sorvane.pc.in)
if(TARGET sorvane_c)
  list(APPEND SORVANE_PC_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/sorvane-c.pc.in)
endif()
if(TARGET sorvane_keyholder_shared)
  list(APPEND SORVANE_PC_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/sorvane-keyholder.pc.in)
endif()
install(CODE "block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
  set(SORVANE_PC_TEMPLATES \"${SORVANE_PC_TEMPLATES}\")
  set(SORVANE_PC_STAGING \"${PROJECT_BINARY_DIR}/pkgconfig\")
  set(SORVANE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(SORVANE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/WritePkgConfig.cmake\")
endblock()")

# The component finds the runtime beside itself, in the build tree and installed.
sorvane_shipped_rpath(sorvane "$ORIGIN")
