# Debian's hardening flags (dpkg-buildflags with hardening=+bindnow): checked buffer and string functions, a
# stack protector, format strings that cannot come from outside, read-only relocations bound at start. The
# shipped libraries parse camera datagrams and stream pieces; the station and the tests run the same code.
# Sanitizer and fuzzing builds go without: the sanitizers check those calls themselves, and the checked
# functions hide the accesses from them.
option(PYRO_HARDENING "Build with Debian's hardening flags" ON)
if(PYRO_HARDENING AND NOT PYRO_SANITIZE AND NOT PYRO_FUZZ)
  # The checked functions need optimisation: not in a Debug build (-O0), where glibc warns that it does nothing.
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
