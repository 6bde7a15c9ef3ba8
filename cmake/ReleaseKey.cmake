# preklady_release_key_source(<output .cpp> <PEM file or empty>): the source of
# catalogue_trust::extra_release_key(), a compiled-in public key that vouches for release
# records besides the maker's. Read at configure time; an empty file name gives no key.
function(preklady_release_key_source output pem_file)
  set(PREKLADY_RELEASE_KEY_PEM "")
  if(pem_file)
    if(NOT EXISTS "${pem_file}")
      message(FATAL_ERROR "Release key file not found: ${pem_file}")
    endif()
    file(READ "${pem_file}" _pem)
    if(NOT _pem MATCHES "-----BEGIN PUBLIC KEY-----")
      message(FATAL_ERROR "Release key file holds no PEM public key: ${pem_file}")
    endif()
    string(REPLACE "\r" "" _pem "${_pem}")
    string(REPLACE "\n" "\\n" PREKLADY_RELEASE_KEY_PEM "${_pem}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pem_file}")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/src/catalogue/release_key.cpp.in" "${output}" @ONLY)
endfunction()
