/*
 * Opens the aubio, chromaprint and libebur128 shared libraries on first use and binds the
 * functions the analysis calls into one table of pointers per library. Each accessor keeps a
 * function-local static filled by a lambda, so the loading runs once per process and every later
 * call returns the same pointer, or the same null. A table is handed out only when its library
 * opened and every one of its symbols resolved: one missing symbol makes the whole library count
 * as absent.
 */
#include "analysis/slisteninglibraries.h"

#include "core/slibraryloader.h"

namespace {

// The reason given to the loader with every open and resolve, saying what the program does without
// the library.
constexpr const char* kWithout = "the analysis goes without it";

void* openLibrary(const char* soname)
{
    return SLibraryLoader::open(soname, kWithout);
}

template <typename F> bool resolve(void* handle, const char* soname, const char* name, F& function)
{
    return SLibraryLoader::resolve(handle, soname, name, function, kWithout);
}

} // namespace

const SListeningLibraries::stAubio* SListeningLibraries::aubio()
{
    // Opened once, by whichever thread asks first; the others wait for it.
    static const stAubio* const loaded = []() -> const stAubio* {
        // Static so that the returned pointer outlives the lambda; when a symbol fails, the partly
        // filled table is kept but never returned.
        static stAubio functions;
        const char* soname = SPOOLBOX_AUBIO_SONAME;
        void* handle = openLibrary(soname);
        if (!handle)
            return nullptr;
        // The && chain stops at the first symbol that does not resolve, so the names after it are
        // not looked up.
        const bool ok = resolve(handle, soname, "new_fvec", functions.newFvec)
                        && resolve(handle, soname, "del_fvec", functions.delFvec)
                        && resolve(handle, soname, "new_cvec", functions.newCvec)
                        && resolve(handle, soname, "del_cvec", functions.delCvec)
                        && resolve(handle, soname, "new_aubio_window", functions.newWindow)
                        && resolve(handle, soname, "new_aubio_fft", functions.newFft)
                        && resolve(handle, soname, "del_aubio_fft", functions.delFft)
                        && resolve(handle, soname, "aubio_fft_do_complex", functions.fftDoComplex)
                        && resolve(handle, soname, "aubio_fft_get_norm", functions.fftGetNorm);
        return ok ? &functions : nullptr;
    }();
    return loaded;
}

const SListeningLibraries::stChromaprint* SListeningLibraries::chromaprint()
{
    // Same pattern as aubio(): one load per process, null unless all seven functions resolve.
    static const stChromaprint* const loaded = []() -> const stChromaprint* {
        static stChromaprint functions;
        const char* soname = SPOOLBOX_CHROMAPRINT_SONAME;
        void* handle = openLibrary(soname);
        if (!handle)
            return nullptr;
        const bool ok = resolve(handle, soname, "chromaprint_new", functions.create)
                        && resolve(handle, soname, "chromaprint_free", functions.free)
                        && resolve(handle, soname, "chromaprint_start", functions.start)
                        && resolve(handle, soname, "chromaprint_feed", functions.feed)
                        && resolve(handle, soname, "chromaprint_finish", functions.finish)
                        && resolve(handle, soname, "chromaprint_get_raw_fingerprint", functions.rawFingerprint)
                        && resolve(handle, soname, "chromaprint_dealloc", functions.dealloc);
        return ok ? &functions : nullptr;
    }();
    return loaded;
}

const SListeningLibraries::stEbur128* SListeningLibraries::ebur128()
{
    static const stEbur128* const loaded = []() -> const stEbur128* {
        static stEbur128 functions;
        const char* soname = SPOOLBOX_EBUR128_SONAME;
        void* handle = openLibrary(soname);
        if (!handle)
            return nullptr;
        // The meter and the leveler need all six of these, including the loudness range.
        const bool ok = resolve(handle, soname, "ebur128_init", functions.init)
                        && resolve(handle, soname, "ebur128_destroy", functions.destroy)
                        && resolve(handle, soname, "ebur128_set_channel", functions.setChannel)
                        && resolve(handle, soname, "ebur128_add_frames_float", functions.addFramesFloat)
                        && resolve(handle, soname, "ebur128_loudness_global", functions.loudnessGlobal)
                        && resolve(handle, soname, "ebur128_loudness_range", functions.loudnessRange);
        return ok ? &functions : nullptr;
    }();
    return loaded;
}
