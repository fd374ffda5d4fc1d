# Model containers and the model registry, part of the core library.
target_sources(quorvex_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp)
target_link_libraries(quorvex_core PRIVATE PkgConfig::LIBARCHIVE OpenSSL::Crypto)

if(BUILD_TESTING)
  pyro_add_gtest(quorvex_model_test LABELS quorvex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/model/model_test.cpp
    LIBS quorvex_core OpenSSL::Crypto
    # libarchive converts ZIP times through localtime; glibc re-reads an unset TZ under a lock that
    # ThreadSanitizer cannot see.
    ENV TZ=UTC)
endif()
