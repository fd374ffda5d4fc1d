# Test helpers shared by every folder.
include(CTest)
include(GoogleTest)

set(PYRO_TEST_TIMEOUT 300 CACHE STRING "Default time limit of one test in seconds")
set(PYRO_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
set(PYRO_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/tsan.supp)
# Qt, GLib and the other system libraries are not instrumented: what they do inside malloc, memcpy and the
# like is not counted as an access of ours, while the pthread locks they take still order our accesses (Qt's
# own queue and mutexes do not; tests/tsan/qt_handover.cpp tells the sanitizer of those hand-overs).
set(PYRO_TSAN_OPTIONS "suppressions=${PYRO_TSAN_SUPPRESSIONS}:ignore_noninstrumented_modules=1")

# Options the test programs' own sources are compiled with after the build type's (the code they test is not):
# a test's code runs for moments, and -O2 of gcc spends far longer on the framework's expanded assertions than
# -O1 (the `ci` preset's choice).
set(PYRO_TEST_CXX_FLAGS "" CACHE STRING "Compile options of the test programs' own sources")

# PYRO_TEST_CXX_FLAGS on a target of test code (a program, its objects, its precompiled header).
function(_pyro_test_options target)
  if(PYRO_TEST_CXX_FLAGS)
    separate_arguments(_flags UNIX_COMMAND "${PYRO_TEST_CXX_FLAGS}")
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${_flags}>")
  endif()
endfunction()

# Every test program includes the test framework, whose headers take longer to read than most tests take to
# compile: with PYRO_PCH they are read once, into a header that every test program then uses. A program whose
# options do not match it (gcc says so with -Winvalid-pch) reads the headers as before.
option(PYRO_PCH "Precompile the headers that many files read (the test framework's, the network schema's)" OFF)

# pyro_add_test_pch(<name> [HEADERS <header...>] [LIBS <lib...>])
# The precompiled header of test programs that also read other large headers (of the LIBS given) besides the
# test framework's; such a program names it with pyro_add_gtest(... PCH <name>). Nothing without PYRO_PCH.
function(pyro_add_test_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT PYRO_PCH)
    return()
  endif()
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gmock GTest::gtest)
  _pyro_test_options(${name})
  foreach(_h IN ITEMS <gtest/gtest.h> <gmock/gmock.h> ${P_HEADERS})
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${_h}>")
  endforeach()
endfunction()
pyro_add_test_pch(pyro_test_pch)

# With PYRO_UNITY_TESTS the sources of each test program are compiled a few at a time as one unit: they read
# the same large headers, and compiling them apart spends most of a cold build reading those again. A program
# whose files cannot share a unit (two of them define the same file-local name) says NO_UNITY. A unit hides a
# source's missing include that an earlier source of the unit makes: the whole suite compiles each alone too
# (scripts/compile-alone.py).
option(PYRO_UNITY_TESTS "Compile each test program's sources in batches (unity build)" OFF)
set(PYRO_UNITY_TESTS_BATCH 8 CACHE STRING "Source files per unit of a test program with PYRO_UNITY_TESTS")

# The launcher that runs a test in a network namespace of its own (tests/ownnet; root only, else as given): the
# cameras and peers a test starts on fixed loopback addresses then never meet another test's. Every test program
# of pyro_add_gtest runs under it; a test added by hand that plays cameras names it first in its COMMAND.
set(PYRO_OWN_NETWORK ${CMAKE_BINARY_DIR}/bin/own-network)

# pyro_xvfb_run(<var>): the xvfb-run command of a test on an X server of its own. xvfb-run -a takes the first
# display number without a lock file from where it starts, and two that start at the same moment take the same
# one; each test starts from a number of its own (the package test from 400 up).
find_program(PYRO_XVFB_RUN xvfb-run)
function(pyro_xvfb_run var)
  get_property(display GLOBAL PROPERTY PYRO_XVFB_NEXT)
  if("${display}" STREQUAL "")
    set(display 110)
  endif()
  math(EXPR following "${display} + 20")
  set_property(GLOBAL PROPERTY PYRO_XVFB_NEXT ${following})
  set(${var} ${PYRO_XVFB_RUN} -a -n ${display} PARENT_SCOPE)
endfunction()

# pyro_add_gtest(<name> LABELS <l...> SOURCES <src...> LIBS <lib...> [ENV <k=v...>] [TIMEOUT <s>]
#                [RESOURCE_LOCK <name>] [TEST_PREFIX <text>] [PCH <name>] [NO_UNITY] [COPYABLE])
# TEST_PREFIX keeps the ctest names apart when one suite runs again under another environment.
# Tests that share a RESOURCE_LOCK (fixed loopback addresses and ports) never run at the same time.
# One ctest entry per test case, listed at test time (the binaries may need an environment to start).
# COPYABLE compiles the sources once into <name>_objects, which pyro_add_gtest_copy links again.
# PCH names the precompiled header of pyro_add_test_pch to use (the test framework's by default); NONE for a
# program whose options cannot match one (GStreamer's -pthread defines _REENTRANT, which the header lacks).
function(pyro_add_gtest name)
  cmake_parse_arguments(T "NO_UNITY;COPYABLE" "TIMEOUT;RESOURCE_LOCK;TEST_PREFIX;PCH" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_PCH)
    set(T_PCH pyro_test_pch)
  endif()
  if(T_COPYABLE)
    add_library(${name}_objects OBJECT ${T_SOURCES})
    _pyro_test_compile(${name}_objects "${T_NO_UNITY}" "${T_LIBS}" ${T_PCH})
    add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
    set_property(TARGET ${name} PROPERTY PYRO_TEST_LIBS ${T_LIBS})
  else()
    add_executable(${name} ${T_SOURCES})
    _pyro_test_compile(${name} "${T_NO_UNITY}" "${T_LIBS}" ${T_PCH})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  _pyro_register_gtest(${name} "${T_LABELS}" "${T_ENV}" "${T_TIMEOUT}" "${T_RESOURCE_LOCK}" "${T_TEST_PREFIX}")
endfunction()

# pyro_add_gtest_copy(<name> OF <program> LABELS <l...> TEST_PREFIX <text> [ENV <k=v...>] [TIMEOUT <s>]
#                     [RESOURCE_LOCK <name>])
# The cases of a COPYABLE program once more under another environment (an instruction-set limit, say),
# linked from its compiled sources rather than compiled again.
function(pyro_add_gtest_copy name)
  cmake_parse_arguments(T "" "OF;TIMEOUT;RESOURCE_LOCK;TEST_PREFIX" "LABELS;ENV" ${ARGN})
  get_property(_libs TARGET ${T_OF} PROPERTY PYRO_TEST_LIBS)
  add_executable(${name} $<TARGET_OBJECTS:${T_OF}_objects>)
  target_link_libraries(${name} PRIVATE ${_libs} GTest::gmock GTest::gtest_main Threads::Threads)
  _pyro_register_gtest(${name} "${T_LABELS}" "${T_ENV}" "${T_TIMEOUT}" "${T_RESOURCE_LOCK}" "${T_TEST_PREFIX}")
endfunction()

# The compile settings of a test program's sources (the program itself, or its object library).
function(_pyro_test_compile target no_unity libs pch)
  if(PYRO_UNITY_TESTS AND NOT no_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PYRO_UNITY_TESTS_BATCH})
  endif()
  target_link_libraries(${target} PRIVATE ${libs} GTest::gmock GTest::gtest Threads::Threads)
  _pyro_test_options(${target})
  if(PYRO_PCH)
    # Position-independent as the header is (and as Qt wants its users): gcc refuses a header made for
    # other code.
    target_compile_options(${target} PRIVATE -fPIC)
    if(NOT pch STREQUAL "NONE")
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
  endif()
endfunction()

# A test program's cases as ctest entries, run under its environment and labelled.
function(_pyro_register_gtest name labels env timeout lock prefix)
  if(NOT timeout)
    set(timeout ${PYRO_TEST_TIMEOUT})
  endif()
  set(_lock)
  if(lock)
    set(_lock RESOURCE_LOCK ${lock})
  endif()
  # The environment travels as a launcher: a list-valued ENVIRONMENT property does not survive test discovery.
  # The camera SDK's address files are the ones beside the test programs, whatever the caller's environment says.
  # Each case runs in a network namespace of its own where it can (PYRO_OWN_NETWORK).
  add_dependencies(${name} own_network)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PYRO_OWN_NETWORK}
    ${CMAKE_COMMAND} -E env --unset=BRX_CONFIG_DIR "LSAN_OPTIONS=suppressions=${PYRO_LSAN_SUPPRESSIONS}"
    "TSAN_OPTIONS=${PYRO_TSAN_OPTIONS}" ${env})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}"
    PROPERTIES TIMEOUT ${timeout} ${_lock})
  # The labels are set after discovery by a script of their own: a list given through PROPERTIES above is
  # flattened on its way into the discovery script, and every label but the first would be lost.
  set(_labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${_labels_script}
    "foreach(_t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_script})
endfunction()

# pyro_add_fuzzer(<name> SOURCES <src...> LIBS <lib...> CORPUS <dir>)
# With PYRO_FUZZ (clang) a libFuzzer binary; always a replay binary that runs the seed corpus under ctest.
# Every replay binary joins the `fuzz_replays` target and every libFuzzer binary `fuzz_targets`
# (fuzz/CMakeLists.txt), so a build can make just those and the libraries they link.
function(pyro_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY PYRO_FUZZ_REPLAYS ${name}_replay)
  if(PYRO_FUZZ)
    add_executable(${name}_fuzz ${F_SOURCES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY PYRO_FUZZ_TARGETS ${name}_fuzz)
    # The fuzzing build replays the seeds through the fuzzer itself, so a target that cannot start (one that
    # dies while the loader relocates it, say) fails here and not first in a fuzzing round. -runs=0 runs the
    # seeds and stops; the fuzzer's exit status is that of its first report.
    add_test(NAME fuzz_replay_${name} COMMAND ${name}_fuzz -runs=0 ${F_CORPUS})
  else()
    add_test(NAME fuzz_replay_${name} COMMAND ${name}_replay ${F_CORPUS})
  endif()
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "fuzz;${F_LABELS}" TIMEOUT ${PYRO_TEST_TIMEOUT}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PYRO_LSAN_SUPPRESSIONS};UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=${PYRO_TSAN_OPTIONS}")
endfunction()
