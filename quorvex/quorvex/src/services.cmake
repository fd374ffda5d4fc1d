# Schema validation, the built-in extension types and the dispatch of annotator and network calls, part of
# the framework library.
target_sources(quorvex PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/schema/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ext/builtin_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/nn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/annotator.cpp)

if(BUILD_TESTING)
  # The test plug-ins, unless their own folder already joined the build.
  foreach(plugin stub_nn test_annotator)
    if(NOT TARGET ${plugin})
      add_subdirectory(${CMAKE_SOURCE_DIR}/tests/plugins/${plugin} ${CMAKE_BINARY_DIR}/quorvex_test_plugins/${plugin})
    endif()
  endforeach()
  pyro_add_gtest(quorvex_schema_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/schema/schema_test.cpp
    LIBS quorvex)
  pyro_add_gtest(quorvex_ext_types_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/ext/ext_types_test.cpp
    LIBS quorvex)
  pyro_add_gtest(quorvex_dispatch_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/dispatch/nn_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../tests/dispatch/annotator_test.cpp
    LIBS quorvex ${CMAKE_DL_LIBS}
    ENV QUORVEX_ASPECT=${CMAKE_BINARY_DIR}/bin/stub_nn.qvp)
  add_dependencies(quorvex_dispatch_test stub_nn test_annotator test_annotator_noproc)
endif()
