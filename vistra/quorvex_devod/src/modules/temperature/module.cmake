# temperature: body temperatures of tracked boxes, the pairing of visible and thermal faces, and the handle's
# operations and C functions on them.
set(_tm ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvex_devod PRIVATE
  ${_tm}/temperature.cpp
  ${_tm}/rect_match.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_temperature.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/devod_api_c_temperature.cpp)
