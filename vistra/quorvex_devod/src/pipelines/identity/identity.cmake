# The identity pipeline: face records, the worker pool, the track, filter, verify and liveness stages, the
# CIdentity handle and its C functions.
set(_id ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_id}/face_target.cpp
  ${_id}/thread_pool.cpp
  ${_id}/identity_track.cpp
  ${_id}/identity_filter.cpp
  ${_id}/identity_stages.cpp
  ${_id}/identity.cpp
  ${_id}/identity_api_c.cpp)
find_package(Threads REQUIRED)
target_link_libraries(quorvex_devod PRIVATE quorvex_db Threads::Threads)
