# detect_track: the detector over annotators, the multi-object tracker, the single-object trackers, the verify
# checker and the handle's operations on them.
set(_dt ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_dt}/detect/detect.cpp
  ${_dt}/detect_track.cpp
  ${_dt}/mot_tracker/kalman_filter.cpp
  ${_dt}/mot_tracker/kuhn_munkres.cpp
  ${_dt}/mot_tracker/mot_tracker.cpp
  ${_dt}/sot_tracker/pelmora.cpp
  ${_dt}/sot_tracker/sot_tracker_base.cpp
  ${_dt}/sot_tracker/zundar.cpp
  ${_dt}/verify_checker/checker.cpp
  ${_dt}/verify_checker/feature_normalize.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_tracker.cpp)
target_link_libraries(quorvex_devod PUBLIC Eigen3::Eigen PRIVATE quorvex_db)
