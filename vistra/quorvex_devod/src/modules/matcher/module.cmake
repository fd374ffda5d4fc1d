# matcher: faces paired with the bodies they belong to, and the handle's operation and C function on it.
set(_mt ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_mt}/matcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_matcher.cpp)
