# Sanitizer builds: -DVELMORA_SANITIZE=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DVELMORA_SANITIZE=thread (ThreadSanitizer), each in a build
# folder of its own (scripts/run-sanitized-tests.sh). Everything declared after this file is
# instrumented the same way: the library, the application, the tools, the tests and the
# benchmarks. Qt and the system libraries are not.
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE VELMORA_SANITIZE PROPERTY STRINGS "" address thread)

if(VELMORA_SANITIZE STREQUAL "address")
  # A finding stops the program at once: a report printed by a test that then passes would
  # go unseen in CTest's output.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  # GCC 12 warns that TSan does not see atomic_thread_fence, which Qt's own headers use
  # (qglobalstatic.h); with -Werror that warning would stop the build on code not ours.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT VELMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELMORA_SANITIZE is empty, address or thread, not '${VELMORA_SANITIZE}'")
endif()
