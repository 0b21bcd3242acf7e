// What drovel and libtev would otherwise call in the shared C++ run-time
// library, for a build against it (the library is then not loaded at all):
// allocation over malloc, and the error calls that the library's templates
// make where they would throw. Nothing here throws: each of those errors
// is a fault of the program or memory run out, and ends the program.
// (std::nothrow is an object of that library: callers pass a
// std::nothrow_t{} of their own.)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "drovel: %s\n", what);
    abort();
}

}  // namespace

void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) fail("out of memory");
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace std {
void __throw_bad_alloc() { fail("out of memory"); }
void __throw_bad_array_new_length() { fail("out of memory"); }
void __throw_bad_function_call() { fail("call of an empty function object"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("drovel: ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
    fail("out of range");
}
}  // namespace std

extern "C" void __cxa_pure_virtual() { fail("pure virtual function called"); }
