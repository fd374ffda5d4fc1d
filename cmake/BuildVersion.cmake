# The build's version, taken from the commit it is built from at every build (not at configure time, which a
# build folder may have done many commits ago): <project version>+git<date>.<commits>.g<hash>, for instance
# 0.1.0+git20261218.928.g1a2b3c4d5e, the date (UTC) the newest of the commits up to it. Neither the date nor the
# number of commits can fall from a commit to a later one, and the number grows, so each build from a later
# commit has a higher Debian version and installs over an earlier one. Outside a git checkout (an unpacked source archive) it is <project version>+0.nogit,
# above the first release and below every build from a commit.
#
# The target pyro_version writes into PYRO_VERSION_DIR, each file only when its content changes:
#   pyro_version.h     #define PYRO_BUILD_VERSION "<version>"
#   version.txt        the version alone, for tests that compare it with what a program says
#   version.cmake      PYRO_BUILD_VERSION and the commit's date for cpack (packaging/)
#   changelog          the Debian changelog: an entry for this build on top of packaging/changelog
# and the files given with pyro_version_configure, with @PYRO_BUILD_VERSION@ filled in.
#
# Script mode (the target runs it): cmake -DSOURCE=<tree> -DBASE=<x.y.z> -DOUT=<folder>
#   -DCHANGELOG=<packaging/changelog> -DTEMPLATES=<in=out;...> -P BuildVersion.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  function(_write file content)
    file(WRITE ${file}.tmp "${content}")
    file(COPY_FILE ${file}.tmp ${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${file}.tmp)
  endfunction()
  function(_git out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C git -C ${SOURCE} ${ARGN}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      set(text "")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()

  # Only the tree's own repository counts: an archive unpacked inside another checkout is outside git.
  find_program(GIT git)
  set(top "")
  if(GIT)
    _git(top rev-parse --show-toplevel)
  endif()
  file(REAL_PATH "${SOURCE}" source)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  if(top STREQUAL source)
    _git(count rev-list --count HEAD)
    # The newest commit date of the history, which a later commit cannot lower even where its clock was behind.
    _git(days log --format=%cd --date=format-local:%Y%m%d)
    string(REPLACE "\n" ";" days "${days}")
    list(SORT days)
    list(POP_BACK days day)
    _git(hash rev-parse --short=10 HEAD)
    _git(full rev-parse HEAD)
    _git(date log -1 --format=%cd "--date=format-local:%a, %d %b %Y %H:%M:%S +0000")
  endif()
  if(top STREQUAL source AND count AND day AND hash)
    set(version "${BASE}+git${day}.${count}.g${hash}")
    set(what "Built from commit ${full}.")
  else()
    set(version "${BASE}+0.nogit")
    set(what "Built outside git: the commit is not known.")
    # Reproducible where the builder says when (Debian's SOURCE_DATE_EPOCH), else the time of the build.
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()

  _write(${OUT}/pyro_version.h "#pragma once\n#define PYRO_BUILD_VERSION \"${version}\"\n")
  _write(${OUT}/version.txt "${version}\n")
  _write(${OUT}/version.cmake "set(PYRO_BUILD_VERSION \"${version}\")\nset(PYRO_BUILD_DATE \"${date}\")\n")
  file(READ ${CHANGELOG} history)
  file(STRINGS ${CHANGELOG} signature REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- ([^>]*>).*" "\\1" maintainer "${signature}")
  _write(${OUT}/changelog
         "pyrosight (${version}) unstable; urgency=medium\n\n  * ${what}\n\n -- ${maintainer}  ${date}\n\n${history}")
  set(PYRO_BUILD_VERSION ${version})
  foreach(pair IN LISTS TEMPLATES)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 in)
    list(GET pair 1 out)
    configure_file(${in} ${out} @ONLY)
  endforeach()
  return()
endif()

include_guard(GLOBAL)
set(PYRO_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
set(_pyro_version_outputs pyro_version.h version.txt version.cmake changelog)
list(TRANSFORM _pyro_version_outputs PREPEND ${PYRO_VERSION_DIR}/)
set_property(GLOBAL PROPERTY PYRO_VERSION_OUTPUTS ${_pyro_version_outputs})

# pyro_version_configure(<template> <output>): <output> is <template> with @PYRO_BUILD_VERSION@ filled in at
# every build; call it before the end of the top folder's configuration.
function(pyro_version_configure template output)
  set_property(GLOBAL APPEND PROPERTY PYRO_VERSION_TEMPLATES "${template}=${output}")
  set_property(GLOBAL APPEND PROPERTY PYRO_VERSION_OUTPUTS ${output})
endfunction()

function(_pyro_version_target)
  get_property(templates GLOBAL PROPERTY PYRO_VERSION_TEMPLATES)
  get_property(outputs GLOBAL PROPERTY PYRO_VERSION_OUTPUTS)
  string(REPLACE ";" "\\;" templates "${templates}")
  # No OUTPUT rule: it runs at every build, and what depends on the files is rebuilt only when they change.
  add_custom_target(pyro_version ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBASE=${PROJECT_VERSION} -DOUT=${PYRO_VERSION_DIR}
            -DCHANGELOG=${PROJECT_SOURCE_DIR}/packaging/changelog "-DTEMPLATES=${templates}"
            -P ${PROJECT_SOURCE_DIR}/cmake/BuildVersion.cmake
    BYPRODUCTS ${outputs}
    COMMENT "The build's version" VERBATIM)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _pyro_version_target)
