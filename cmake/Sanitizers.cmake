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
