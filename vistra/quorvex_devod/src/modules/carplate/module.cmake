# carplate: licence plates of vehicles through plate detection, corner key points, rectification, text
# detection and text recognition, and the handle's operation and C function on it.
set(_cp ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_cp}/carplate.cpp
  ${_cp}/plate_rectify.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_carplate.cpp)
