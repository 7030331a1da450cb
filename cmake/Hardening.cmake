# The hardening Debian gives its own packages (dpkg-buildflags): fortified libc calls, stack
# protector, format-string errors, position-independent executables and a read-only GOT bound at
# start (relro + now). Every target, so the packaged programs and what the tests run are the same
# code. Off in sanitizer builds: fortified calls hide the accesses the sanitizers instrument.
option(VELMOR_HARDEN "Build with Debian's hardening flags" ON)
if(VELMOR_HARDEN AND NOT VELMOR_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Fortification needs the optimiser; a Debug build at -O0 would only warn about it.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
