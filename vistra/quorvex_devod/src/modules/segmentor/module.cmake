# segmentor: a frame's semantic map through a segmentation annotator, and the handle's operation and C function.
set(_sg ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_sg}/segmentor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_segmentor.cpp)
