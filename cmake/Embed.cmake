# Embedding files as C++ data, in one module with two uses:
#
# - included from CMakeLists.txt, it defines
#     quillo_embed(<target-source-var> OUTPUT <file.cpp> NAMESPACE <ns> HEADER <header>
#                  FILES name=path ...)
#   which adds a build step that regenerates OUTPUT whenever one of the files changes;
# - that build step runs this same file as a script:
#     cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DHEADER=<header> -DINPUTS="name=path;..." -P Embed.cmake
#   Each input becomes `extern const std::string_view <name>` in namespace <ns>; the header that
#   declares them is written by hand next to the code that uses them.

if(CMAKE_SCRIPT_MODE_FILE)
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
  return()
endif()

function(quillo_embed out_var)
  cmake_parse_arguments(ARG "" "OUTPUT;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(inputs "")
  set(depends "")
  foreach(entry IN LISTS ARG_FILES)
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _ "${entry}")
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${CMAKE_MATCH_2}")
    list(APPEND inputs "${CMAKE_MATCH_1}=${path}")
    list(APPEND depends "${path}")
  endforeach()
  string(REPLACE ";" "\\;" inputs_arg "${inputs}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ARG_OUTPUT}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DHEADER=${ARG_HEADER}" "-DINPUTS=${inputs_arg}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${depends} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${ARG_NAMESPACE} data"
    VERBATIM)
  set(${out_var} "${ARG_OUTPUT}" PARENT_SCOPE)
endfunction()
