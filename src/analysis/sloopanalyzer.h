#pragma once

#include "analysis/sfingerprint.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

// What listening to a loop's file tells: its tempo, loudness, peaks and sound
// fingerprint.
struct SLoopAnalysis
{
    enum E_STATUS
    {
        E_OK = 0,
        E_UNREADABLE, // missing, no reader, empty or damaged
        E_CANCELLED,
    };

    E_STATUS status = E_UNREADABLE;
    double seconds = 0.0;
    double tempo = 0.0;           // BPM; 0 when the loop has no pulse to speak of
    double tempoConfidence = 0.0; // 0..1
    double loudnessLufs = 0.0;    // integrated; -inf for digital silence
    double loudnessRangeLu = 0.0;
    double samplePeakDb = 0.0;
    double truePeakDb = 0.0;
    SSoundPrint fingerprint;

    bool isValid() const { return status == E_OK; }
};

// Decodes a file once and hands each block to the tempo estimator, the
// loudness meter and the fingerprinter. Holds one block of audio at a time,
// so a ten-minute file costs the memory a ten-second one does.
class SLoopAnalyzer
{
public:
    // What to listen for; a part left out keeps its figures at their defaults.
    enum E_PART
    {
        E_TEMPO = 1,       // tempo, confidence and the print's rhythm
        E_LOUDNESS = 2,    // loudness, range and peaks
        E_FINGERPRINT = 4, // the print's chroma
        E_ALL = 7,
    };

    // Runs on the calling thread; cancel (optional) is polled between blocks.
    static SLoopAnalysis analyze(const QString& path, const std::atomic<bool>* cancel = nullptr, int parts = E_ALL);
};
