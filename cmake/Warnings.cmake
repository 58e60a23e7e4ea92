# Warnings for every target of the project; errors when LUMIVUE_WERROR is on (CI).
set(LUMIVUE_COMMON_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(LUMIVUE_WERROR)
  list(APPEND LUMIVUE_COMMON_WARNINGS -Werror)
endif()

add_library(lumivue_warnings INTERFACE)
target_compile_options(lumivue_warnings INTERFACE ${LUMIVUE_COMMON_WARNINGS}
  -Wconversion -Wno-sign-conversion)

# Tests build literal fixtures, where narrowing warnings are noise.
add_library(lumivue_test_warnings INTERFACE)
target_compile_options(lumivue_test_warnings INTERFACE ${LUMIVUE_COMMON_WARNINGS})
