# feature: features of aligned faces and of detected boxes, the face model's score remap table, and the
# handle's operations and C functions on them.
set(_ft ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_ft}/feature_base.cpp
  ${_ft}/face_feature.cpp
  ${_ft}/body_feature.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_feature.cpp)
