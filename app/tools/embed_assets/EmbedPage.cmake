# varlo_embed_page(<library> DIR <page folder> FUNCTION <namespace::function> [DEPENDS <file>...])
# Builds a static library whose generated source defines FUNCTION, returning the asset table of the page in DIR
# (every file brotli-compressed, the security policy with the scripts' hashes written into each HTML document).
# With DEPENDS, the folder is produced by the build itself (those files say when it changed); without, it must
# exist when CMake configures.
function(varlo_embed_page library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR;FUNCTION" "DEPENDS")
  if(arg_DEPENDS)
    set(page_files ${arg_DEPENDS})
  else()
    if(NOT IS_DIRECTORY "${arg_DIR}")
      message(FATAL_ERROR "The page folder ${arg_DIR} does not exist; build the page first.")
    endif()
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_DIR}/*")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND varlo_embed_assets ${arg_DIR} ${source} ${arg_FUNCTION}
    DEPENDS varlo_embed_assets ${page_files}
    COMMENT "Embedding the page from ${arg_DIR}"
    VERBATIM
  )
  add_library(${library} STATIC ${source})
  target_link_libraries(${library} PUBLIC varlo_core PRIVATE varlo_warnings)
endfunction()
