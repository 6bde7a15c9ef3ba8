# Settings every target of the project shares: language level, warnings, sanitizers and the
# Qt strictness defines that keep string conversions and connections explicit.
add_library(preklady_common INTERFACE)
target_compile_features(preklady_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

if(MSVC)
  target_compile_options(preklady_common INTERFACE /W4 /utf-8 /permissive-)
else()
  target_compile_options(preklady_common INTERFACE -Wall -Wextra -Wpedantic)
  if(PREKLADY_WERROR)
    target_compile_options(preklady_common INTERFACE -Werror)
    # GCC 12 warns of overlapping copies inside its own std::string when it inlines them with
    # the optimiser on (a known false alarm of that version, seen in the Windows build): the
    # warning is still shown, but does not stop the build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(preklady_common INTERFACE -Wno-error=restrict)
    endif()
  endif()
endif()

target_compile_definitions(preklady_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER)

if(WIN32)
  target_compile_definitions(preklady_common INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

if(PREKLADY_SANITIZE)
  set(_san "-fsanitize=${PREKLADY_SANITIZE}")
  if(PREKLADY_SANITIZE MATCHES "undefined")
    string(APPEND _san " -fno-sanitize-recover=undefined")
  endif()
  separate_arguments(_san_list UNIX_COMMAND "${_san} -fno-omit-frame-pointer")
  add_compile_options(${_san_list})
  add_link_options(${_san_list})
endif()
