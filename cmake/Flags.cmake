# Flags for every target. The engine's arithmetic is defined operation by operation, so
# floating-point contraction stays off and nothing may enable FMA or fast-math.
add_compile_options(
  -Wall -Wextra
  -ffp-contract=off
  -fno-fast-math
)

option(TOVRANE_WERROR "Treat compiler warnings as errors (CI builds with it)" OFF)
if(TOVRANE_WERROR)
  add_compile_options(-Werror)
endif()

set(TOVRANE_SANITIZE "" CACHE STRING "Sanitizers to build with: '', 'address,undefined' or 'thread'")
if(TOVRANE_SANITIZE)
  add_compile_options(-fsanitize=${TOVRANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOVRANE_SANITIZE})
endif()

# Coverage instrumentation everywhere, so the fuzzer sees inside the framework and engine.
if(TOVRANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
