# action: sampled clips of body tracks scored by an action annotator, and the handle's operations and C
# functions on it.
set(_ac ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_ac}/action.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_action.cpp)
