# Shared build pieces of the video-analysis SDK: the generated build description header and the helper
# for plug-in targets. Include it from any CMakeLists.txt that builds an SDK library or plug-in.
include_guard(GLOBAL)

set(QUORVEX_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/quorvex/generated CACHE INTERNAL "Generated SDK headers")
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE QUORVEX_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUORVEX_REVISION MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 QUORVEX_REVISION)
endif()
set(QUORVEX_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvex_build_info.h.in ${QUORVEX_GENERATED_INCLUDE_DIR}/quorvex_build_info.h @ONLY)

# quorvex_add_plugin(<name> SOURCES <src...> [LIBS <lib...>])
# A plug-in "<name>.qvp" beside the programs, linked against the framework and core libraries, with its
# own symbols bound inside itself so that plug-ins never resolve each other's names.
function(quorvex_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".qvp"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  target_include_directories(${name} PRIVATE ${QUORVEX_GENERATED_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE quorvex quorvex_core ${P_LIBS})
endfunction()
