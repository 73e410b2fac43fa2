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

# The prefix relative to the .pc file, so the installed tree can be moved.
file(RELATIVE_PATH SORVANE_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sorvane.pc.in ${PROJECT_BINARY_DIR}/sorvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sorvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET sorvane_c)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sorvane-c.pc.in ${PROJECT_BINARY_DIR}/sorvane-c.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/sorvane-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The component finds the runtime beside itself, in the build tree and installed.
sorvane_shipped_rpath(sorvane "$ORIGIN")
