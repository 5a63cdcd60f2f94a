#pragma once

#include "scli.h"

// The commands that work on audio files alone, without a pedal: convert, level
// and multiply.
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

private:
    explicit SCliAudioCommands(SCli& cli);

    int convert(const QString& input, const QString& target, const QString& model);
    int level(const QString& source, const QString& target, bool attenuate, float decibels);
    int multiply(const QString& source, const QString& target, int times);
    // Puts a finished file in place of target (same folder first, then renamed).
    bool place(const QString& produced, const QString& target, bool keepProduced);

    SCli& m_cli;
};
