# What a shipped binary is linked with: section garbage collection, so that only what the program
# reaches of its own code and of the static runtime stays in, and no symbol table in a release
# build. The sections come from every target's compile, the libraries' included.
if(NOT MSVC)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(tessalo_shipped target)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE -Wl,--gc-sections $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
endfunction()
