# selector: the best few pictures of every track (general and identity selectors), and the handle's
# operations and C functions on the general one.
set(_sl ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_sl}/selector.cpp
  ${_sl}/crop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_selector.cpp)
