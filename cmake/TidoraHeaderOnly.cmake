# The header-only libraries of the command line, CLI11 (options) and
# nlohmann/json (--json), from their Debian packages (libcli11-dev,
# nlohmann-json3-dev): tidora::cli11 and tidora::json. A cross build must not
# see the build machine's /usr/include, where the C library's own headers
# would shadow the target's: there, and wherever the packages' CMake files
# are not found (a build on Windows itself), the two libraries' header
# folders are copied from TIDORA_HEADER_ONLY_ROOT into the build tree and
# used from that copy. They need the C++ standard library only.
set(TIDORA_HEADER_ONLY_ROOT "/usr/include" CACHE PATH
    "The folder that holds the CLI and nlohmann header folders, where their CMake packages are not used")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG QUIET)
  find_package(nlohmann_json 3.10 CONFIG QUIET)
endif()
add_library(tidora_cli11 INTERFACE)
add_library(tidora_json INTERFACE)
add_library(tidora::cli11 ALIAS tidora_cli11)
add_library(tidora::json ALIAS tidora_json)
if(CLI11_FOUND AND nlohmann_json_FOUND)
  target_link_libraries(tidora_cli11 INTERFACE CLI11::CLI11)
  target_link_libraries(tidora_json INTERFACE nlohmann_json::nlohmann_json)
  return()
endif()

foreach(folder CLI nlohmann)
  if(NOT EXISTS ${TIDORA_HEADER_ONLY_ROOT}/${folder})
    message(FATAL_ERROR "${TIDORA_HEADER_ONLY_ROOT}/${folder} is missing: install libcli11-dev and "
                        "nlohmann-json3-dev (scripts/setup.sh), or set TIDORA_HEADER_ONLY_ROOT")
  endif()
  file(COPY ${TIDORA_HEADER_ONLY_ROOT}/${folder} DESTINATION ${CMAKE_BINARY_DIR}/header-only)
endforeach()
target_include_directories(tidora_cli11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/header-only)
target_include_directories(tidora_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/header-only)
