# PREKLADY_VERSION in the configure's environment replaces the version text set in the top-level
# CMakeLists.txt, so that a test or a release builds another version without editing the tree.
# The text must have APP_VERSION's form, which the update check compares. Also runs as a script,
# so that a build script refuses a wrong text before its long steps:
#   cmake -P cmake/Version.cmake
if(NOT "$ENV{PREKLADY_VERSION}" STREQUAL "")
  set(PREKLADY_VERSION_TEXT "$ENV{PREKLADY_VERSION}")
elseif(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

if(NOT PREKLADY_VERSION_TEXT MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+[a-z]?$")
  message(FATAL_ERROR
    "The version text '${PREKLADY_VERSION_TEXT}' is not of the form digits.digits.digits with an "
    "optional lower-case letter, such as 1.0.4 or 1.0.4a (PREKLADY_VERSION replaces the one set in "
    "CMakeLists.txt).")
endif()
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" PREKLADY_VERSION_NUMBERS "${PREKLADY_VERSION_TEXT}")
