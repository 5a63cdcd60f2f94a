#include "scliaudiocommands.h"

#include "audio/saudiofileoperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QCommandLineOption kModelOption(QStringLiteral("model"), QString(), QStringLiteral("NAME"),
                                      QStringLiteral("Ostino Alto HD"));
const QCommandLineOption kNormalizeOption(QStringLiteral("normalize"));
const QCommandLineOption kAttenuateOption(QStringLiteral("attenuate"), QString(), QStringLiteral("DB"));
const QCommandLineOption kTimesOption(QStringLiteral("times"), QString(), QStringLiteral("N"));
} // namespace

SCliAudioCommands::SCliAudioCommands(SCli& cli) : m_cli(cli) {}

QList<SCliCommand> SCliAudioCommands::commands()
{
    return {
        {QStringLiteral("convert"), QStringLiteral("IN OUT [--model NAME]"),
         QStringLiteral("convert to the pedal's format (mono for \"Ostino Alto\")"),
         QStringLiteral("spoolbox-cli convert take.aiff take.wav --model \"Ostino Alto\""),
         {kModelOption},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 2)
                 return cli.usageError();
             cli.prepareWorkingFolder();
             return SCliAudioCommands(cli).convert(words.at(0), words.at(1), cli.value(kModelOption.names().constFirst()));
         }},
        {QStringLiteral("level"), QStringLiteral("IN OUT --normalize|--attenuate 3|6"),
         QStringLiteral("normalise to -0.3 dBFS, or lower by 3 or 6 dB"),
         QStringLiteral("spoolbox-cli level loop.wav louder.wav --normalize"),
         {kNormalizeOption, kAttenuateOption},
         [](SCli& cli, const QStringList& words) {
             const bool normalize = cli.isSet(kNormalizeOption.names().constFirst());
             const int attenuateBy = cli.value(kAttenuateOption.names().constFirst()).toInt();
             if (words.size() != 2 || normalize == (attenuateBy == 3 || attenuateBy == 6))
                 return cli.usageError();
             cli.prepareWorkingFolder();
             return SCliAudioCommands(cli).level(words.at(0), words.at(1), !normalize,
                                                 normalize ? -0.3f : -float(attenuateBy));
         }},
        {QStringLiteral("multiply"), QStringLiteral("IN OUT --times N"),
         QStringLiteral("N copies joined with short fades (2 to 8)"),
         QStringLiteral("spoolbox-cli multiply bar.wav four-bars.wav --times 4"),
         {kTimesOption},
         [](SCli& cli, const QStringList& words) {
             const int times = cli.value(kTimesOption.names().constFirst()).toInt();
             if (words.size() != 2 || times < 2 || times > 8)
                 return cli.usageError();
             cli.prepareWorkingFolder();
             return SCliAudioCommands(cli).multiply(words.at(0), words.at(1), times);
         }},
    };
}

QString SCliAudioCommands::errorText(int code)
{
    switch (code) {
    case SAudioFileOperations::E_RESULT_SOURCE_MISSING:
        return QStringLiteral("the source file does not exist");
    case SAudioFileOperations::E_RESULT_NO_READER:
        return QStringLiteral("the source file is not audio that can be read");
    case SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM:
        return QStringLiteral("the output file cannot be written");
    case SAudioFileOperations::E_RESULT_NO_FORMAT:
        return QStringLiteral("the output format is not supported");
    case SAudioFileOperations::E_RESULT_CANCELLED:
        return QStringLiteral("cancelled");
    default:
        return QStringLiteral("failed (%1)").arg(code);
    }
}

bool SCliAudioCommands::place(const QString& produced, const QString& target, bool keepProduced)
{
    // Copied next to the target first, then renamed: never half a file at target.
    const QString partial = target + QStringLiteral(".partial");
    QFile::remove(partial);
    if (!QFile::copy(produced, partial))
        return false;
    QFile::remove(target);
    const bool placed = QFile::rename(partial, target);
    if (!placed)
        QFile::remove(partial);
    if (!keepProduced)
        QFile::remove(produced);
    return placed;
}

int SCliAudioCommands::convert(const QString& source, const QString& target, const QString& model)
{
    QString converted;
    const int code =
        SAudioFileOperations::convertToDeviceFormat(source, converted, SAudioFileOperations::isMonoModel(model));
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code)));
    if (converted.isEmpty())
        m_cli.err() << source << " is in the pedal's format already\n";
    if (!place(converted.isEmpty() ? source : converted, target, converted.isEmpty()))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}

int SCliAudioCommands::level(const QString& source, const QString& target, bool attenuate, float decibels)
{
    const QString temporary = SAudioFileOperations::convertFolder() + QStringLiteral("/level-") +
                              QFileInfo(target).fileName();
    QDir().mkpath(SAudioFileOperations::convertFolder());
    const int code = SAudioFileOperations::level(attenuate, decibels, source, temporary, &SCli::printAudioProgress);
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code)));
    if (!place(temporary, target, false))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}

int SCliAudioCommands::multiply(const QString& source, const QString& target, int times)
{
    const QString temporary = SAudioFileOperations::convertFolder() + QStringLiteral("/multiply-") +
                              QFileInfo(target).fileName();
    QDir().mkpath(SAudioFileOperations::convertFolder());
    const int code = SAudioFileOperations::copyAndAppend(source, temporary, times - 1, &SCli::printAudioProgress);
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code)));
    if (!place(temporary, target, false))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}
