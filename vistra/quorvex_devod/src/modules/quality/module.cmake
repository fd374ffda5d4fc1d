# face_quality: the quality module with its nine tasks, and the handle's operation and C function on it.
set(_fq ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_fq}/face_quality.cpp
  ${_fq}/annotator_tasks.cpp
  ${_fq}/mouth/mouth.cpp
  ${_fq}/illumination/illumination.cpp
  ${_fq}/face_blur/face_blur.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_quality.cpp)
