# LUMIVUE_SANITIZE=address gives AddressSanitizer with UndefinedBehaviorSanitizer;
# LUMIVUE_SANITIZE=thread gives ThreadSanitizer (for the threaded sound code).
if(LUMIVUE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMIVUE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMIVUE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMIVUE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# LUMIVUE_FUZZ instruments every library for libFuzzer (coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer); only the fuzz targets link the fuzzer's main.
if(LUMIVUE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMIVUE_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
