# pw_page_scripts(TARGET OUTPUT NAMESPACE [CALLS DESCRIPTION] FILES A.js ...): embeds the
# JavaScript files a target runs in pages into the generated header OUTPUT (below the build tree's
# generated folder, which the target includes), written again whenever a file changes
# (cmake/embed_page_scripts.cmake says what the header holds).
function(pw_page_scripts target output namespace)
  cmake_parse_arguments(PS "" "CALLS" "FILES" ${ARGN})
  set(header ${CMAKE_BINARY_DIR}/generated/${output})
  set(calls_arg "")
  set(depends ${PS_FILES})
  if(PS_CALLS)
    set(calls_arg -DCALLS=${PS_CALLS})
    list(APPEND depends ${PS_CALLS})
  endif()
  string(REPLACE ";" "|" files_arg "${PS_FILES}")  # a list through the command line
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header} -DNAMESPACE=${namespace} ${calls_arg} "-DFILES=${files_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_page_scripts.cmake
    DEPENDS ${depends} ${CMAKE_SOURCE_DIR}/cmake/embed_page_scripts.cmake
    COMMENT "Embedding the page-side scripts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
