# Turns files into a C++ source that holds their bytes.
# Called at build time as:
#   cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DHEADER=<header> -DINPUTS="name=path;name=path" -P embed.cmake
# Each input becomes `extern const std::string_view <name>` in namespace <ns>; the header that
# declares them is written by hand next to the code that uses them.
set(body "// Generated from the files named below; edit those, not this.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(defs "")
string(REPLACE "\\;" ";" INPUTS "${INPUTS}")
foreach(entry IN LISTS INPUTS)
  string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _ "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "// ${path}\nconstexpr char ${name}_bytes[] = {${bytes} '\\0'};\n")
  string(APPEND defs "extern const std::string_view ${name}{${name}_bytes, ${size}};\n")
endforeach()
string(APPEND body "}  // namespace\n\n${defs}\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
