#pragma once

#include "scli.h"

// The commands that work on audio files alone, without a pedal: convert, level,
// stretch and multiply.
class SCliAudioCommands
{
public:
    static QList<SCliCommand> commands();
    // Why an audio operation on source failed, for the user: the input's own
    // problem when it has one, else the operation's result code.
    static QString errorText(int code, const QString& source);
    // Why source cannot be read as audio (the rule the library imports by), or
    // empty when it can be tried.
    static QString inputProblem(const QString& source);
    // --lufs and --true-peak, checked (the usage error said when they are wrong).
    static bool levelFigures(SCli& cli, double& lufs, double& ceiling);
    // A tempo option, checked; 0 when it is optional and not given.
    static bool tempoFigure(SCli& cli, const QCommandLineOption& option, bool required, double& bpm);

private:
    explicit SCliAudioCommands(SCli& cli);

    int convert(const QString& input, const QString& target, const QString& model);
    int level(const QString& source, const QString& target, bool attenuate, float decibels);
    int multiply(const QString& source, const QString& target, int times);
    // Level to a loudness (figure: LUFS, second: ceiling) or fit to a tempo
    // (figure: BPM, second: the input's tempo or 0 to detect it).
    int shapeFile(const QString& source, const QString& target, bool level, double figure, double second);
    // Puts a finished file in place of target (same folder first, then renamed).
    bool place(const QString& produced, const QString& target, bool keepProduced);

    SCli& m_cli;
};
