# nolk_embed(OUT_VAR FUNCTION ns::Name ROOT dir FILES a/b.tmpl ...)
#   Generates, at build time, a source that defines
#   `const nolk::base::EmbeddedFS& ns::Name()` holding the files (paths
#   relative to ROOT, bytes unchanged, CRLF included). OUT_VAR receives the
#   generated source's path, to be listed among a library's SRCS.
set(NOLK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_gen.cmake)

function(nolk_embed OUT_VAR)
  cmake_parse_arguments(A "" "FUNCTION;ROOT" "FILES" ${ARGN})
  string(REPLACE "::" "_" stem "${A_FUNCTION}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${stem}.cpp)
  set(deps)
  foreach(f IN LISTS A_FILES)
    list(APPEND deps ${A_ROOT}/${f})
  endforeach()
  string(REPLACE ";" "|" files_arg "${A_FILES}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DROOT=${A_ROOT} -DFUNCTION=${A_FUNCTION}
            "-DFILES=${files_arg}" -P ${NOLK_EMBED_SCRIPT}
    DEPENDS ${deps} ${NOLK_EMBED_SCRIPT}
    COMMENT "Embedding files for ${A_FUNCTION}"
    VERBATIM)
  set(${OUT_VAR} ${out} PARENT_SCOPE)
endfunction()
