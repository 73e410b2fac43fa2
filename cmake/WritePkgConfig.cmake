# Run by `cmake --install`: writes the pkg-config files for the prefix being
# installed to (the one that --prefix gives, if any) and installs them.
# Their paths are absolute and normalised: `--variable=component` reads
# PREFIX/lib/libsorvane.so. For a tree moved after installing, pkg-config's
# --define-prefix takes the prefix from where the .pc file lies instead.
#
# Libs carries a run-time search path for the installed libraries, so that a
# program built with them runs as it is.
#
# Set by the install rule: SORVANE_PC_TEMPLATES (the .pc.in files),
# SORVANE_PC_STAGING (a folder of the build tree), SORVANE_PC_LIBDIR and
# SORVANE_PC_INCLUDEDIR (relative to the prefix, or absolute), PROJECT_VERSION.

# A relative --prefix is taken from the folder that `cmake --install` runs in,
# as every other install rule takes it. The root is "" (--prefix / arrives so),
# so that ${prefix}/lib is /lib.
set(prefix "")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "")
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
    OUTPUT_VARIABLE prefix)
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
endif()

# A folder under the prefix is written through ${prefix}, so that
# --define-prefix moves it too; an absolute one stays as given. `path` is
# where the folder is now.
function(sorvane_pc_dir dir value path)
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
  if(IS_ABSOLUTE "${dir}")
    set(${value} "${dir}" PARENT_SCOPE)
    set(${path} "${dir}" PARENT_SCOPE)
  else()
    set(${value} "\${prefix}/${dir}" PARENT_SCOPE)
    set(${path} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
sorvane_pc_dir("${SORVANE_PC_LIBDIR}" SORVANE_PC_LIBDIR_VALUE libdir)
sorvane_pc_dir("${SORVANE_PC_INCLUDEDIR}" SORVANE_PC_INCLUDEDIR_VALUE includedir)
set(SORVANE_PC_PREFIX "${prefix}")

# A program linked with the .pc file's flags finds the libraries where they
# were installed, unless that is a folder the system's loader searches anyway.
set(SORVANE_PC_RPATH " -Wl,-rpath,\${libdir}")
if(libdir MATCHES "^/(usr/)?lib(64|/[^/]+-linux-gnu[^/]*)?$")
  set(SORVANE_PC_RPATH "")
endif()

foreach(template IN LISTS SORVANE_PC_TEMPLATES)
  get_filename_component(name "${template}" NAME_WLE)
  configure_file("${template}" "${SORVANE_PC_STAGING}/${name}" @ONLY)
  file(INSTALL DESTINATION "${libdir}/pkgconfig" TYPE FILE FILES "${SORVANE_PC_STAGING}/${name}")
endforeach()
