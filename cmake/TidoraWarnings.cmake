# Compiler flags shared by every target of the project.
add_library(tidora_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tidora_warnings INTERFACE -Wall -Wextra -Wpedantic)
  if(TIDORA_WERROR)
    target_compile_options(tidora_warnings INTERFACE -Werror)
  endif()
endif()

if(TIDORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The threaded tests (parallel walk, run thread, counts) once more under
# ThreadSanitizer; it cannot be combined with AddressSanitizer.
if(TIDORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
