# patchsheet_require(<found> <what> <package>): stops the configure step when
# a dependency the build cannot do without is missing (<found> false), with
# the Debian package that brings it.
function(patchsheet_require found what package)
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: install ${package}")
  endif()
endfunction()
