# counter: the count and density map of a whole frame, and the handle's operation and C function on it.
set(_ct ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_ct}/counter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_counter.cpp)
