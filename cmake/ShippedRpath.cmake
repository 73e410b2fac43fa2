# Gives a shipped binary one run-time search path, the same in the build tree
# and installed, with entries relative to $ORIGIN only. A path that differs
# between the two would make CMake pad the build tree's path for rewriting at
# install time, and its padding is an empty entry: the current folder.
function(sorvane_shipped_rpath target)
  foreach(entry ${ARGN})
    if(NOT entry MATCHES "^\\$ORIGIN(/|$)")
      message(FATAL_ERROR "sorvane_shipped_rpath(${target}): '${entry}' is not relative to $ORIGIN")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ARGN}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()
