if(PYRO_SANITIZE)
  string(REPLACE ";" "," _pyro_san "${PYRO_SANITIZE}")
  add_compile_options(-fsanitize=${_pyro_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_pyro_san})
  if("thread" IN_LIST PYRO_SANITIZE)
    set(PYRO_TSAN ON)
  endif()
  if("address" IN_LIST PYRO_SANITIZE)
    set(PYRO_ASAN ON)
    # hnswlib's SSE prefetch reads one element past the end.
    add_compile_definitions(NO_MANUAL_VECTORIZATION)
  endif()
endif()

# Fuzzing builds instrument every library for coverage, not only the fuzz entry points.
if(PYRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
