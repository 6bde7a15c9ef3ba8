# Writes a C++ source that holds the bytes of INPUT as `std::string_view FUNCTION()`. Bytes, not
# a string literal: compilers limit the length of one literal, and the file may hold anything.
#   cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.\n#include <string_view>\n\n"
  "namespace {\nconstexpr char kBytes[${size} + 1] = {\n${bytes}'\\0'};\n} // namespace\n\n"
  "std::string_view ${FUNCTION}()\n{\n    return std::string_view(kBytes, ${size});\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
