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
    // Runs on the calling thread; cancel (optional) is polled between blocks.
    static SLoopAnalysis analyze(const QString& path, const std::atomic<bool>* cancel = nullptr);
};
