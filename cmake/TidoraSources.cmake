# The source lists are written out by hand, so that a reader sees what a
# target holds. A .cpp file left out of its directory's list would not be
# built at all (a test file would silently never run): the configure step
# fails instead, naming it.
function(tidora_require_listed dir)
  set(listed "")
  foreach(entry IN LISTS ARGN)
    get_filename_component(name "${entry}" NAME)
    list(APPEND listed "${name}")
  endforeach()
  file(GLOB present RELATIVE "${dir}" CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(file IN LISTS present)
    if(NOT file IN_LIST listed)
      message(FATAL_ERROR "${dir}/${file} is in no source list: add it to ${dir}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()
