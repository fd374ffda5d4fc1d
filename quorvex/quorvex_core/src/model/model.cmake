# Model containers and the model registry, part of the core library.
target_sources(quorvex_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp)
target_link_libraries(quorvex_core PRIVATE PkgConfig::LIBARCHIVE OpenSSL::Crypto)

# The qvon item core and text parser, built into the core library for its own documents (meta.json) from the
# framework's sources. Hidden: the framework library is the one that exports the interface.
set(QVON_SOURCE_DIR ${CMAKE_SOURCE_DIR}/quorvex/quorvex/src)
add_library(quorvex_core_qvon OBJECT ${QVON_SOURCE_DIR}/qvon.cpp ${QVON_SOURCE_DIR}/qvon_text.cpp
  ${QVON_SOURCE_DIR}/qvon_ext.cpp ${QVON_SOURCE_DIR}/base64.cpp)
set_target_properties(quorvex_core_qvon PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(quorvex_core_qvon PRIVATE ${QVON_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/quorvex/quorvex/include
  ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_sources(quorvex_core PRIVATE $<TARGET_OBJECTS:quorvex_core_qvon>)
target_include_directories(quorvex_core PRIVATE ${CMAKE_SOURCE_DIR}/quorvex/quorvex/include)

if(BUILD_TESTING)
  pyro_add_gtest(quorvex_model_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/model/model_test.cpp
    LIBS quorvex_core OpenSSL::Crypto
    # libarchive converts ZIP times through localtime; glibc re-reads an unset TZ under a lock that
    # ThreadSanitizer cannot see.
    ENV TZ=UTC)
endif()
