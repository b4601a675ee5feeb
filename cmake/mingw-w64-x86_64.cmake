# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs) and runs the test programs under Wine.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TIDORA_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TIDORA_MINGW_TRIPLE}-gcc-posix ${TIDORA_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TIDORA_MINGW_TRIPLE}-g++-posix ${TIDORA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TIDORA_MINGW_TRIPLE}-windres windres)

# Look for libraries and packages (GoogleTest, Qt for Windows) in the target's
# tree and in CMAKE_PREFIX_PATH only, never in the build machine's /usr.
# A Qt for Windows (or any other package) given in CMAKE_PREFIX_PATH is a root too.
set(CMAKE_FIND_ROOT_PATH /usr/${TIDORA_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The mingw runtime (libstdc++, libgcc, winpthread) is linked in, so that the
# programs run under Wine and on a bare Windows without DLLs beside them. A
# build against a Qt for Windows turns this off: Qt's DLLs bring the runtime
# as DLLs, and the program must share it with them.
option(TIDORA_MINGW_STATIC_RUNTIME "Link the mingw-w64 runtime into the programs" ON)
if(TIDORA_MINGW_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

find_program(TIDORA_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT TIDORA_WINE64)
  find_program(TIDORA_WINE64 NAMES wine64 wine)
endif()
# The test programs run under Wine, in a prefix of the build directory's own
# (TIDORA_WINEPREFIX chooses another): the user's ~/.wine is never touched.
if(TIDORA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix ${TIDORA_WINE64})
endif()
