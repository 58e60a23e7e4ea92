# The hardening a distribution builds its programs with (Debian's dpkg-buildflags): checked
# buffer functions where the compiler can see the sizes, a stack protector, and relocations
# read-only and bound at start (full RELRO). Off in the sanitizer and fuzzing builds, which
# intercept the same functions themselves.
# LUMIVUE_HARDENED tells the package check whether to expect them.
option(LUMIVUE_HARDEN "Build with _FORTIFY_SOURCE, a stack protector and full RELRO" ON)
set(LUMIVUE_HARDENED OFF)
if(LUMIVUE_HARDEN AND LUMIVUE_SANITIZE STREQUAL "" AND NOT LUMIVUE_FUZZ)
  set(LUMIVUE_HARDENED ON)
  # _FORTIFY_SOURCE works only when optimising (and warns otherwise); a toolchain that defines
  # it already would warn about the redefinition, hence the -U first.
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(compiled "$<COMPILE_LANGUAGE:CXX,C>")
  add_compile_options("$<$<AND:${optimised},${compiled}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${compiled}:-fstack-protector-strong>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
