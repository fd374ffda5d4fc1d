# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): what CPack 3.25 cannot say in them.
# Each package (and debug symbol package beside it) is unpacked, mended and packed again with dpkg-deb:
#   - the packages named in CPACK_PYRO_MULTIARCH_SAME, and their -dbgsym, get "Multi-Arch: same" (CPack writes
#     no Multi-Arch field);
#   - a library package's postinst and postrm that only run ldconfig go (CPack adds them to a package with a
#     library in /usr/lib as soon as it looks at the files, for the debug symbols; libc-bin's trigger, which the
#     package activates, runs ldconfig once for all);
#   - a -dbgsym package's /usr/share/doc/<it> is a link to its package's folder (CPack gives it none);
#   - md5sums is written anew from the files (CPack's of a -dbgsym package names the files by their paths in
#     its work folder).
find_program(_dpkg_deb dpkg-deb REQUIRED)
set(_packages ${CPACK_PACKAGE_FILES})
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  string(REGEX REPLACE "_([^_]+)_([^_]+)\\.deb$" "-dbgsym_\\1_\\2.ddeb" _dbgsym "${_file}")
  if(EXISTS "${_dbgsym}")
    list(APPEND _packages "${_dbgsym}")
  endif()
endforeach()

# CPack's own ldconfig-only scripts, as it writes them.
set(_ldconfig_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(_ldconfig_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")

foreach(_file IN LISTS _packages)
  get_filename_component(_name "${_file}" NAME)
  set(_work "${CPACK_TOPLEVEL_DIRECTORY}/finish/${_name}")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}/finish")
  execute_process(COMMAND ${_dpkg_deb} -R "${_file}" "${_work}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${_file} ended with ${_rc}")
  endif()
  file(READ "${_work}/DEBIAN/control" _control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" _ "${_control}")
  set(_full "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "-dbgsym$" "" _package "${_full}")
  if(_package IN_LIST CPACK_PYRO_MULTIARCH_SAME AND NOT _control MATCHES "\nMulti-Arch:")
    string(STRIP "${_control}" _control)
    file(WRITE "${_work}/DEBIAN/control" "${_control}\nMulti-Arch: same\n")
  endif()
  # A debug symbol package's documentation is its package's, which it depends on.
  if(NOT _package STREQUAL _full AND NOT EXISTS "${_work}/usr/share/doc/${_full}")
    file(MAKE_DIRECTORY "${_work}/usr/share/doc")
    file(CREATE_LINK ${_package} "${_work}/usr/share/doc/${_full}" SYMBOLIC)
  endif()
  foreach(_script postinst postrm)
    if(EXISTS "${_work}/DEBIAN/${_script}")
      file(READ "${_work}/DEBIAN/${_script}" _text)
      if(_text STREQUAL _ldconfig_${_script} AND EXISTS "${_work}/DEBIAN/triggers")
        file(REMOVE "${_work}/DEBIAN/${_script}")
      endif()
    endif()
  endforeach()
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_work}" "${_work}/*")
  list(FILTER _files EXCLUDE REGEX "^DEBIAN/")
  list(SORT _files)
  set(_sums "")
  foreach(_f IN LISTS _files)
    if(NOT IS_SYMLINK "${_work}/${_f}")
      file(MD5 "${_work}/${_f}" _md5)
      string(APPEND _sums "${_md5}  ${_f}\n")
    endif()
  endforeach()
  file(WRITE "${_work}/DEBIAN/md5sums" "${_sums}")
  file(CHMOD "${_work}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zgzip --build "${_work}" "${_file}"
                  RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${_file} ended with ${_rc}")
  endif()
  file(REMOVE_RECURSE "${_work}")
endforeach()
