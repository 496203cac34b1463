# quillo_embed(<target-source-var> OUTPUT <file.cpp> NAMESPACE <ns> HEADER <header> FILES name=path ...)
# Adds a build step that regenerates OUTPUT whenever one of the files changes.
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
            -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS ${depends} "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${ARG_NAMESPACE} data"
    VERBATIM)
  set(${out_var} "${ARG_OUTPUT}" PARENT_SCOPE)
endfunction()
