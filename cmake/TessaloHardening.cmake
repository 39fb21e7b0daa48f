# Hardening of every C++ target built for Linux: stack canaries, stack-clash probes, indirect-branch
# protection, checked libc calls where the compiler knows the sizes, and relocations made read-only
# before main. The C bench floor keeps its bare flags: it is the reference, not a shipped program.
#
# A distribution hands in flags of its own (Debian: dpkg-buildflags into CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS). A flag is added only where those say nothing on the same matter, so
# theirs win and nothing is given twice: a second -D_FORTIFY_SOURCE would warn, and fail -Werror.
if(NOT UNIX OR APPLE OR MSVC)
  return()
endif()

# Adds compile options unless the flags handed in match `pattern`.
function(tessalo_harden_compile pattern)
  if(NOT CMAKE_CXX_FLAGS MATCHES "${pattern}")
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${ARGN}>")
  endif()
endfunction()

tessalo_harden_compile("-f(no-)?stack-protector" -fstack-protector-strong)
tessalo_harden_compile("-f(no-)?stack-clash-protection" -fstack-clash-protection)
# Control-flow protection is a matter of the architecture: CET's landing pads on x86, and on arm64
# BTI's landing pads with return addresses signed by pointer authentication (both hint
# instructions that older cores execute as no-ops). Other architectures have neither flag.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  tessalo_harden_compile("-f(no-)?cf-protection" -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  tessalo_harden_compile("-mbranch-protection" -mbranch-protection=standard)
endif()

# The checks need the optimiser's object sizes, so only optimised configurations get them (a None
# build takes whatever its flags say). The sanitizers replace them: their interceptors do not see
# the checked variants. -U first: some compilers (Ubuntu's) define a level of their own.
if(NOT TESSALO_SANITIZE)
  tessalo_harden_compile("_FORTIFY_SOURCE"
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()

if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "relro")
  add_link_options("$<$<LINK_LANGUAGE:CXX>:LINKER:-z,relro>")
endif()
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,?now|-z now")
  add_link_options("$<$<LINK_LANGUAGE:CXX>:LINKER:-z,now>")
endif()
