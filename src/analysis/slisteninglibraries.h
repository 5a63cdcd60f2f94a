#pragma once

#include <aubio/aubio.h>
#include <chromaprint.h>
#include <ebur128.h>

// The onset transform (aubio) and the sound fingerprint (chromaprint) come with
// a long chain of codec libraries of their own. Linked into the program, that
// chain is loaded and bound at every start, before the window can paint; opened
// here on the first loop that is listened to, it costs the analysis once
// instead. The loudness meter (libebur128) is opened the same way: nothing
// before the first paint measures anything. Each returns null when its library
// cannot be opened: that part of the analysis is then left out (a loudness
// is not measured), and the log says why once.
class SListeningLibraries
{
public:
    struct stAubio
    {
        decltype(&::new_fvec) newFvec;
        decltype(&::del_fvec) delFvec;
        decltype(&::new_cvec) newCvec;
        decltype(&::del_cvec) delCvec;
        decltype(&::new_aubio_window) newWindow;
        decltype(&::new_aubio_fft) newFft;
        decltype(&::del_aubio_fft) delFft;
        decltype(&::aubio_fft_do_complex) fftDoComplex;
        decltype(&::aubio_fft_get_norm) fftGetNorm;
    };

    struct stChromaprint
    {
        decltype(&::chromaprint_new) create;
        decltype(&::chromaprint_free) free;
        decltype(&::chromaprint_start) start;
        decltype(&::chromaprint_feed) feed;
        decltype(&::chromaprint_finish) finish;
        decltype(&::chromaprint_get_raw_fingerprint) rawFingerprint;
        decltype(&::chromaprint_dealloc) dealloc;
    };

    struct stEbur128
    {
        decltype(&::ebur128_init) init;
        decltype(&::ebur128_destroy) destroy;
        decltype(&::ebur128_set_channel) setChannel;
        decltype(&::ebur128_add_frames_float) addFramesFloat;
        decltype(&::ebur128_loudness_global) loudnessGlobal;
        decltype(&::ebur128_loudness_range) loudnessRange;
    };

    static const stAubio* aubio();
    static const stChromaprint* chromaprint();
    static const stEbur128* ebur128();
};
