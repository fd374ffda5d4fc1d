# Schema validation, the built-in extension types and the dispatch of annotator and network calls, part of
# the framework library.
target_sources(quorvex PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/schema/schema.cpp)

if(BUILD_TESTING)
  pyro_add_gtest(quorvex_schema_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/schema/schema_test.cpp
    LIBS quorvex)
endif()
