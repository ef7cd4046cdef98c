# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's relations from the
# lists under scripts/deps/, the one source that the README shows too.
#  - Depends: the packages of runtime.txt, each with the least version that
#    dpkg-shlibdeps finds the built programs need. A library the programs link
#    whose package the list does not name stops cpack, so the list cannot
#    fall behind the programs.
#  - Recommends, Suggests: runtime-recommends.txt, runtime-suggests.txt.

# The packages of a list: the first word of each line, "#" starting a comment.
function(kt_read_package_list file result)
  file(STRINGS "${file}" lines)
  set(packages "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND packages "${line}")
    endif()
  endforeach()
  set(${result} ${packages} PARENT_SCOPE)
endfunction()

cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(deps "${CPACK_KT_SOURCE_DIR}/scripts/deps")
  kt_read_package_list("${deps}/runtime.txt" runtime)
  kt_read_package_list("${deps}/runtime-recommends.txt" recommends)
  kt_read_package_list("${deps}/runtime-suggests.txt" suggests)

  # dpkg-shlibdeps wants a debian/control beside it; its output is
  # "shlibs:Depends=libc6 (>= 2.34), zlib1g (>= 1:1.1.4)".
  set(work "${CPACK_KT_BINARY_DIR}/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_KT_PROGRAM_FILES}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibs_errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibs_errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" shlibs "${shlibs}")
  string(REPLACE ", " ";" shlibs "${shlibs}")
  foreach(relation IN LISTS shlibs)
    string(REGEX REPLACE " .*" "" package "${relation}")
    if(NOT package IN_LIST runtime)
      message(FATAL_ERROR "the programs link a library of ${package}, "
        "which scripts/deps/runtime.txt does not name")
    endif()
    set(versioned_${package} "${relation}")
  endforeach()
  set(depends "")
  foreach(package IN LISTS runtime)
    if(DEFINED versioned_${package})
      list(APPEND depends "${versioned_${package}}")
    else()
      list(APPEND depends "${package}")
    endif()
  endforeach()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  list(JOIN suggests ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
endif()
