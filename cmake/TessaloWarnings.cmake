# The warning set every target of the project builds with; errors when TESSALO_WERROR is on.
function(tessalo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TESSALO_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
      $<$<BOOL:${TESSALO_WERROR}>:-Werror>)
  endif()
endfunction()
