# base_dir plus no hash_dir lets a fresh clone in another folder hit the cache; the sloppiness lets it cache
# the objects made with a precompiled header (PYRO_PCH).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_pyro_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_pyro_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_pyro_launcher})
endif()
