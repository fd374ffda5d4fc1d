# Undefined behaviour stops the run in every sanitizer build, as a memory error does: a report that scrolls by
# in a passing test or a fuzzing run is a finding lost.
set(PYRO_UBSAN_IGNORELIST ${CMAKE_SOURCE_DIR}/cmake/ubsan_ignore.txt)
set(_pyro_halt -fno-sanitize-recover=all)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Third-party headers whose reports are not ours are left uninstrumented (a halting check cannot be
  # suppressed at run time).
  list(APPEND _pyro_halt -fsanitize-ignorelist=${PYRO_UBSAN_IGNORELIST})
endif()

if(PYRO_SANITIZE)
  string(REPLACE ";" "," _pyro_san "${PYRO_SANITIZE}")
  add_compile_options(-fsanitize=${_pyro_san} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_pyro_san})
  if("undefined" IN_LIST PYRO_SANITIZE)
    add_compile_options(${_pyro_halt})
  endif()
  if("thread" IN_LIST PYRO_SANITIZE)
    set(PYRO_TSAN ON)
  endif()
  if("address" IN_LIST PYRO_SANITIZE)
    set(PYRO_ASAN ON)
    # hnswlib's SSE prefetch reads one element past the end.
    add_compile_definitions(NO_MANUAL_VECTORIZATION)
  endif()
endif()

# Fuzzing builds instrument every library for coverage, not only the fuzz entry points.
if(PYRO_FUZZ)
  # With no build type given, -O1 -g: fast enough to fuzz, and every report's stack carries file and line.
  if(NOT CMAKE_BUILD_TYPE)
    add_compile_options(-O1 -g)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer ${_pyro_halt})
  add_link_options(-fsanitize=address,undefined)
endif()

# clang links the sanitizer runtimes into executables only, so a shared library built with them leaves their
# symbols to the program that loads it; gcc links them into the library.
set(PYRO_SANITIZER_SYMBOLS_FROM_EXECUTABLE OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (PYRO_FUZZ OR PYRO_SANITIZE))
  set(PYRO_SANITIZER_SYMBOLS_FROM_EXECUTABLE ON)
endif()
