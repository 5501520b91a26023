# Writes OUTPUT: a C++ file defining `const char NAME[]` with the bytes of
# INPUT, so that a script kept as a real file travels inside the program.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}: do not edit.\nnamespace tovik {\nextern const char ${NAME}[];\n"
  "const char ${NAME}[] = {${bytes} '\\0'};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
