# The usual hardening of Debian packages, for every build of the project and
# not only the presets, so that a package made from a plain Release build
# passes lintian's hardening checks: stack protector, read-only relocations
# bound at start, and checked string and memory functions where the build
# optimises (glibc's checks need it, and warn without it).
option(UNITSETTER_HARDENING "Build with the usual hardening flags" ON)
if(UNITSETTER_HARDENING)
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
