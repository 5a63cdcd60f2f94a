#pragma once

// Libraries opened when first needed instead of linked: linked, they are
// loaded and bound at every start, before the window can paint. A library is
// opened for good (its functions stay in use until the program ends) and its
// functions are looked up by name into tables of typed pointers. What cannot be
// opened or found is logged with what goes without it.
namespace SLibraryLoader {

// The library by the name the dynamic loader knows it by; null when it cannot be opened.
void* open(const char* soname, const char* without);
// The address of function name in handle; null when the library has none.
void* lookUp(void* handle, const char* soname, const char* name, const char* without);

template <typename F> bool resolve(void* handle, const char* soname, const char* name, F& function, const char* without)
{
    function = reinterpret_cast<F>(lookUp(handle, soname, name, without));
    return function != nullptr;
}

} // namespace SLibraryLoader
