/*
 * Wraps dlopen and dlsym, logging each failure together with the caller's note on what goes
 * without.
 */
#include "core/slibraryloader.h"

#include "core/slog.h"

#include <dlfcn.h>

namespace SLibraryLoader {

void* open(const char* soname, const char* without)
{
    // RTLD_NOW binds every symbol at open, so a missing one fails here, not at first call;
    // RTLD_LOCAL keeps its symbols out of later lookups.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        SLOG_WARN("%s cannot be opened (%s): %s", soname, why ? why : "unknown reason", without);
    }
    return handle;
}

void* lookUp(void* handle, const char* soname, const char* name, const char* without)
{
    void* function = dlsym(handle, name);
    if (!function)
        SLOG_WARN("%s has no %s: %s", soname, name, without);
    return function;
}

} // namespace SLibraryLoader
