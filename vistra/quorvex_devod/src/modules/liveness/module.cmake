# liveness: liveness scores of aligned faces from one or two frames, and the handle's operation and C
# function on it.
set(_lv ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_lv}/liveness.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_liveness.cpp)
