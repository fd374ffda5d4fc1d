add_compile_options(-Wall -Wextra)
if(PYRO_WERROR)
  add_compile_options(-Werror)
endif()
