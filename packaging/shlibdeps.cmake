# The Depends that the SDK's library and plug-in packages and the station have on the libraries they link:
# dpkg-shlibdeps over the files each package holds, with the SDK's own libraries mapped to their packages by
# debian/shlibs.local in the work folder (the system's from the installed packages). The station's leave the
# SDK's packages out: it depends on them at its own version (packaging/CMakeLists.txt). Writes a file for cpack
# that sets PYRO_SHLIBS_DEPENDS_<COMPONENT> for each component in PYRO_SHLIBS_COMPONENTS.
#
# cmake -DSHLIBDEPS=<dpkg-shlibdeps> -DWORK=<folder with debian/shlibs.local and scan.txt> -DOUT=<file>
#       -DSEARCH=<folder of the built libraries> -P shlibdeps.cmake
file(STRINGS ${WORK}/scan.txt lines)
set(components)
foreach(line IN LISTS lines)
  string(FIND "${line}" "=" at)
  string(SUBSTRING "${line}" 0 ${at} component)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${line}" ${at} -1 path)
  list(APPEND components ${component})
  list(APPEND files_${component} -e${path})
endforeach()
list(REMOVE_DUPLICATES components)
file(STRINGS ${WORK}/debian/shlibs.local own REGEX "^[^ ]+ [^ ]+ [^ ]+")
list(TRANSFORM own REPLACE "^[^ ]+ [^ ]+ ([^ ]+).*" "-x\\1")
# dpkg-shlibdeps wants a source package's control file where it runs.
file(WRITE ${WORK}/debian/control "")
set(out "# Written by packaging/shlibdeps.cmake at build time: the Depends on the libraries the packages link.\n")
foreach(component IN LISTS components)
  set(exclude)
  if(component STREQUAL "station")
    set(exclude ${own})
  endif()
  execute_process(COMMAND ${SHLIBDEPS} -O -l${SEARCH} ${exclude} ${files_${component}}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE found ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps for ${component} ended with ${rc}:\n${errors}")
  endif()
  string(TOUPPER ${component} upper)
  string(APPEND out "set(PYRO_SHLIBS_DEPENDS_${upper} \"${CMAKE_MATCH_1}\")\n")
endforeach()
string(APPEND out "set(PYRO_SHLIBS_COMPONENTS ${components})\n")
file(WRITE ${OUT} "${out}")
