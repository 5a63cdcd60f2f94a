#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <utility>

// A loop's sound fingerprint: what it sounds like, so that the same loop is
// found again after a change of name, format, rate, channels or level.
// Made from the loop's mono mix; a loop shorter than kMinSeconds is played
// round again until it lasts that long (a loop is a loop), so that even a
// one-bar loop has enough of a print to compare. Its memory does not grow
// with the length of the file: at most kMaxSeconds are taken.
class SFingerprinter
{
public:
    static constexpr double kMinSeconds = 12.0;
    static constexpr double kMaxSeconds = 120.0;

    explicit SFingerprinter(double sampleRate);
    ~SFingerprinter();
    SFingerprinter(const SFingerprinter&) = delete;
    SFingerprinter& operator=(const SFingerprinter&) = delete;

    void feed(const float* mono, int frames);
    QVector<quint32> finish();

private:
    struct stPrivate;
    std::unique_ptr<stPrivate> d;
};

// What two files must share to be the same loop: the length, the chroma
// print and the rhythm (the onset curve, 50 values a second, 0..255, at most
// kRhythmSeconds). Chroma alone hears little in drums: two grooves from the
// same kit have nearly the same print; the rhythm tells them apart.
struct SSoundPrint
{
    static constexpr double kRhythmRate = 50.0;
    static constexpr double kRhythmSeconds = 60.0;

    double seconds = 0.0;
    QVector<quint32> chroma;
    QByteArray rhythm;

    bool isEmpty() const { return chroma.isEmpty() && rhythm.isEmpty(); }
    bool operator==(const SSoundPrint& other) const = default;
    // A versioned blob for the library's table; fromBytes gives an empty print
    // for anything it does not understand (ok, when given, says which).
    QByteArray toBytes() const;
    static SSoundPrint fromBytes(const QByteArray& bytes, bool* ok = nullptr);
};

namespace SFingerprint {
// Share of equal bits (0..1) at the best alignment of the two chroma prints,
// over the part they share; 0 when either is empty.
double similarity(const QVector<quint32>& a, const QVector<quint32>& b);
// Correlation (-1..1) of two rhythm curves at their best alignment.
double rhythmSimilarity(const QByteArray& a, const QByteArray& b);
// Two prints of the same loop: the same length (a conversion keeps it to a
// sample or two), nearly the same chroma and the same rhythm, so that
// different loops, even from the same kit at the same tempo, stay apart.
bool sameLoop(const SSoundPrint& a, const SSoundPrint& b);
// The lengths (seconds) a print of this length can be the same loop as.
std::pair<double, double> lengthRange(double seconds);
} // namespace SFingerprint
