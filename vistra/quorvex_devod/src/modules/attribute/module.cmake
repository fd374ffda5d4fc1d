# attribute: attribute groups of detected boxes (classifier) and of aligned faces, and the handle's
# operations and C functions on them.
set(_at ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_at}/attribute_base.cpp
  ${_at}/classifier.cpp
  ${_at}/face_attribute.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_attribute.cpp)
