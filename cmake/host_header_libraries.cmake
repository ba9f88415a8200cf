# CLI11 and nlohmann-json for a cross build. Both are header-only, so the build
# machine's copies (Debian's libcli11-dev and nlohmann-json3-dev) serve any
# target; they are reached through a directory of their own, since adding the
# build machine's /usr/include would bring its C library's headers along.
set(_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_host_headers}")
foreach(_library CLI nlohmann)
  if(NOT EXISTS "/usr/include/${_library}")
    message(FATAL_ERROR "/usr/include/${_library} not found: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK "/usr/include/${_library}" "${_host_headers}/${_library}" SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host_headers}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host_headers}")
