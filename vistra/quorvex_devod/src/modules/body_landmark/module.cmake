# body_landmark: the skeleton points of detected bodies, and the handle's operation and C function on it.
set(_bl ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_bl}/body_landmark.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_body_landmark.cpp)
