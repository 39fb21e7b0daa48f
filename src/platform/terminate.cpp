// What std::terminate does in tessalo: abort, and nothing more. Nothing in the program should get
// there: its own allocation functions report exhausted memory without throwing, and the start-ups
// catch std::bad_alloc where another operator new throws it. The library's default handler prints
// the type of the exception that escaped, demangled, through stdio: with a static runtime that
// brings the demangler and the C library's formatted printing into the program, about 70 KB of
// tessalo.exe and more than the program itself.
//
// libstdc++ names its default handler __gnu_cxx::__verbose_terminate_handler, both as the first
// value of the current handler and as what set_terminate(nullptr) puts back, and keeps it in an
// object file of its own in its static archive. The program defines a function of that name, so
// the library's object file is never taken: a linker takes one from an archive only for a symbol
// that is still undefined. That is why this file is linked into the executable itself and not
// into a library that comes after libstdc++ in the link. Should a later libstdc++ define the
// handler beside something the program needs, the link fails on a duplicate definition instead of
// quietly growing again.
#include <cstdlib>
#include <exception>

#ifdef __GLIBCXX__

void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}

#endif
