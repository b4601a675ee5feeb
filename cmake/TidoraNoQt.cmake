# Fails the configuration when a library links Qt, directly or through another target.
function(tidora_assert_no_qt target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt[0-9]*::" OR current MATCHES "[Qq]t6")
      message(FATAL_ERROR "${target} must not link Qt, but links ${current}")
    endif()
    if(TARGET ${current})
      get_target_property(type ${current} TYPE)
      get_target_property(libs ${current} LINK_LIBRARIES)
      get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
      foreach(lib IN LISTS libs ilibs)
        if(lib AND NOT lib MATCHES "NOTFOUND$" AND NOT lib MATCHES "^\\$<")
          list(APPEND pending ${lib})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()

# Fails the configuration when a source file in dir includes a toolkit's
# header: Qt's, or the Win32 window API's. The core of the windows must build
# for every front.
function(tidora_assert_no_toolkit_headers dir)
  file(GLOB sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"/](Q[A-Za-z]+|qt[A-Za-z0-9]*/|windows\\.h|commctrl\\.h)")
        message(FATAL_ERROR "${source} includes a toolkit header: ${line}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails the configuration when a source file in dir or any folder below it,
# but the OS layer's own (posix/, win32/), includes a system header (the C
# library's POSIX part or the Win32 API's) or one of the OS layer's: the
# engine reaches the system through engine/FileSystem.h, whose
# implementations live in the OS layer (engine/posix, engine/win32).
function(tidora_assert_no_system_headers dir)
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${dir}" "${source}")
    if(relative MATCHES "^(posix|win32)/")
      continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "<(windows|winbase|winnt|winioctl|shlobj|shellapi|shlwapi|objbase|io|direct)\\.h>"
         OR line MATCHES "<(unistd|fcntl|dirent|pthread|dlfcn|spawn|poll|termios|pwd|grp|mntent)\\.h>"
         OR line MATCHES "<(sys|linux|asm)/"
         OR line MATCHES "\"engine/(posix|win32)/")
        message(FATAL_ERROR "${source} includes a system or OS-layer header: ${line}")
      endif()
    endforeach()
  endforeach()
endfunction()
