/*
 * Checks the words and options of the convert, level, stretch and multiply commands and runs each
 * on a file, with no pedal involved. Every command lambda does all its usage checks, answering
 * with exit code 2, before prepareWorkingFolder, so a wrong command line creates no folder. Only
 * then is an SCliAudioCommands built around the SCli to do the work. The audio library writes into
 * a file of its own, in the conversion folder or beside the target for convert, and place() or a
 * rename then puts that file over the target whole. A failed operation becomes one line through
 * errorText, which asks inputProblem first.
 */
#include "scliaudiocommands.h"

#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "audio/swavheader.h"
#include "core/spedalmodels.h"
#include "sync/sloopshaper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {
// value() answers the default name when --model is not given, so convert always has a model name
// to look up.
const QCommandLineOption kModelOption(QStringLiteral("model"),
                                      QStringLiteral("the pedal model the audio is for (default \"Ostino Alto HD\")"),
                                      QStringLiteral("NAME"), QStringLiteral("Ostino Alto HD"));
const QCommandLineOption kNormalizeOption(QStringLiteral("normalize"), QStringLiteral("raise the peak to -0.3 dBFS"));
// Takes any text; only 3 or 6 pass the level command's check, and text that toInt cannot read
// gives 0, which fails it too.
const QCommandLineOption kAttenuateOption(QStringLiteral("attenuate"), QStringLiteral("lower by 3 or 6 dB"),
                                          QStringLiteral("DB"));
// Read as a double by levelFigures, which holds it to -40..-5.
const QCommandLineOption kLufsOption(QStringLiteral("lufs"),
                                     QStringLiteral("integrated loudness to level to, -40 to -5 LUFS"),
                                     QStringLiteral("LUFS"));
// Refused without --lufs; when --lufs is given without it, levelFigures uses a ceiling of -1.
const QCommandLineOption kTruePeakOption(QStringLiteral("true-peak"),
                                         QStringLiteral("true-peak ceiling with --lufs, -12 to 0 dBTP (default -1)"),
                                         QStringLiteral("DBTP"));
// Required by stretch; tempoFigure holds it to 30..300 BPM.
const QCommandLineOption kTempoOption(QStringLiteral("tempo"), QStringLiteral("the tempo to fit to, in BPM"),
                                      QStringLiteral("BPM"));
// Optional; when absent, tempoFigure gives 0 and shapeFile detects the tempo instead.
const QCommandLineOption kFromOption(QStringLiteral("from"),
                                     QStringLiteral("the input's tempo, in BPM (default: as detected)"),
                                     QStringLiteral("BPM"));
// toInt gives 0 for text that is not a number, so '--times x' is refused by the 2..8 check like
// '--times 9'.
const QCommandLineOption kTimesOption(QStringLiteral("times"), QStringLiteral("how many copies, 2 to 8"),
                                      QStringLiteral("N"));

// What the audio operations write, by extension. What they read is what the
// library takes (SAudioFileInfo), the same rule as the program's.
const QStringList kWritable {QStringLiteral("wav"), QStringLiteral("aif"), QStringLiteral("aiff"),
                             QStringLiteral("ogg"), QStringLiteral("flac")};

// Lower-cased last suffix: "Take.WAV" gives "wav", "a.b.flac" gives "flac", and "-" gives an empty
// string, so standard output never passes the kWritable checks.
QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}
} // namespace

// Holds a reference only, so the object must not outlive the SCli; each command lambda builds one
// for a single call.
SCliAudioCommands::SCliAudioCommands(SCli& cli) : m_cli(cli) {}

QList<SCliCommand> SCliAudioCommands::commands()
{
    // Each entry gives the name, the argument text (also read by the completion scripts), the
    // summary, the example, the command's own options and the lambda that checks and runs it.
    return {
        {QStringLiteral("convert"), QStringLiteral("IN OUT.wav [--model NAME]"),
         QStringLiteral("convert to the pedal's format (mono for \"Ostino Alto\")"),
         QStringLiteral("spoolbox-cli convert take.aiff take.wav --model \"Ostino Alto\""),
         {kModelOption},
         [](SCli& cli, const QStringList& words) {
             // A wrong count is answered before any option is looked at; wrongWords names the
             // first missing or first extra word.
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("IN"), QStringLiteral("OUT.wav")}, words);
             // The pedal plays WAV only: any other name would hold a WAV under a false extension.
             if (suffixOf(words.at(1)) != QLatin1String("wav") && !SCli::isStdio(words.at(1)))
                 return cli.usageError(QStringLiteral("%1: convert writes WAV files only (OUT must end in .wav)")
                                           .arg(SCli::printable(words.at(1))));
             const QString model = cli.value(kModelOption.names().constFirst());
             // An unknown model is a usage error, found before any file is read.
             if (!SPedalModels::find(model))
                 return cli.usageError(QStringLiteral("no pedal model \"%1\"").arg(SCli::printable(model)));
             if (!cli.prepareWorkingFolder())
                 return 1;
             // The working folder exists from here on, so standardInputFile can copy standard
             // input into it when IN is "-".
             return SCliAudioCommands(cli).convert(words.at(0), words.at(1), model);
         }},
        {QStringLiteral("level"), QStringLiteral("IN OUT --normalize|--attenuate 3|6|--lufs LUFS [--true-peak DBTP]"),
         QStringLiteral("normalise to -0.3 dBFS, lower by 3 or 6 dB, or level to a loudness under a true-peak "
                        "ceiling (limiting the peaks where the gain alone would pass it)"),
         QStringLiteral("spoolbox-cli level loop.wav level.wav --lufs -16 --true-peak -1"),
         {kNormalizeOption, kAttenuateOption, kLufsOption, kTruePeakOption},
         [](SCli& cli, const QStringList& words) {
             const bool normalize = cli.isSet(kNormalizeOption.names().constFirst());
             // 0 when --attenuate is not given or is not a number; only looked at when the option
             // is set.
             const int attenuateBy = cli.value(kAttenuateOption.names().constFirst()).toInt();
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("IN"), QStringLiteral("OUT")}, words);
             const bool attenuate = cli.isSet(kAttenuateOption.names().constFirst());
             const bool loudness = cli.isSet(kLufsOption.names().constFirst());
             // Checked before the one-of rule, so '--attenuate 4' gets its own message instead of
             // the generic one.
             if (attenuate && attenuateBy != 3 && attenuateBy != 6)
                 return cli.usageError(QStringLiteral("--attenuate is 3 or 6, not '%1'")
                                           .arg(SCli::printable(cli.value(kAttenuateOption.names().constFirst()))));
             // Exactly one of the three: --normalize with --lufs sums to 2, and giving none sums
             // to 0; both are refused.
             if (int(normalize) + int(attenuate) + int(loudness) != 1)
                 return cli.usageError(QStringLiteral("either --normalize, --attenuate 3|6 or --lufs LUFS"));
             if (!loudness && cli.isSet(kTruePeakOption.names().constFirst()))
                 return cli.usageError(QStringLiteral("--true-peak goes with --lufs"));
             double lufs = 0.0, ceiling = 0.0;
             // levelFigures has already written the usage error, so only the code 2 is returned
             // here.
             if (loudness && !SCliAudioCommands::levelFigures(cli, lufs, ceiling))
                 return 2;
             // The written format follows OUT's extension, so an unknown one is refused before any
             // work starts.
             if (!kWritable.contains(suffixOf(words.at(1))))
                 return cli.usageError(QStringLiteral("%1: cannot write that format (WAV, AIFF, FLAC or Ogg Vorbis)")
                                           .arg(SCli::printable(words.at(1))));
             if (!cli.prepareWorkingFolder())
                 return 1;
             // Loudness levelling goes through shapeFile, which can also limit peaks; the other
             // two cases use the plain gain operation.
             if (loudness)
                 return SCliAudioCommands(cli).shapeFile(words.at(0), words.at(1), true, lufs, ceiling);
             // --normalize passes attenuate=false with -0.3 dB; '--attenuate 6' passes
             // attenuate=true with -6 dB.
             return SCliAudioCommands(cli).level(words.at(0), words.at(1), !normalize,
                                                 normalize ? -0.3f : -float(attenuateBy));
         }},
        {QStringLiteral("stretch"), QStringLiteral("IN OUT --tempo BPM [--from BPM]"),
         QStringLiteral("fit to a tempo with the pitch kept: a whole number of beats, exact to the sample "
                        "(half to twice the length)"),
         QStringLiteral("spoolbox-cli stretch groove.wav groove-100.wav --tempo 100"),
         {kTempoOption, kFromOption},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("IN"), QStringLiteral("OUT")}, words);
             double tempo = 0.0;
             // Required: a missing --tempo is a usage error.
             if (!SCliAudioCommands::tempoFigure(cli, kTempoOption, true, tempo))
                 return 2;
             double from = 0.0;
             // Optional: a missing --from leaves 0, which tells shapeFile to detect the input's
             // tempo.
             if (!SCliAudioCommands::tempoFigure(cli, kFromOption, false, from))
                 return 2;
             if (!kWritable.contains(suffixOf(words.at(1))))
                 return cli.usageError(QStringLiteral("%1: cannot write that format (WAV, AIFF, FLAC or Ogg Vorbis)")
                                           .arg(SCli::printable(words.at(1))));
             if (!cli.prepareWorkingFolder())
                 return 1;
             return SCliAudioCommands(cli).shapeFile(words.at(0), words.at(1), false, tempo, from);
         }},
        {QStringLiteral("multiply"), QStringLiteral("IN OUT --times N"),
         QStringLiteral("N copies joined with short fades (2 to 8)"),
         QStringLiteral("spoolbox-cli multiply bar.wav four-bars.wav --times 4"),
         {kTimesOption},
         [](SCli& cli, const QStringList& words) {
             const int times = cli.value(kTimesOption.names().constFirst()).toInt();
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("IN"), QStringLiteral("OUT")}, words);
             // The range check runs after the word count, so a bad count is reported first even
             // when --times is also wrong.
             if (times < 2 || times > 8)
                 return cli.usageError(QStringLiteral("--times must be 2 to 8, not '%1'")
                                           .arg(SCli::printable(cli.value(kTimesOption.names().constFirst()))));
             if (!kWritable.contains(suffixOf(words.at(1))))
                 return cli.usageError(QStringLiteral("%1: cannot write that format (WAV, AIFF, FLAC or Ogg Vorbis)")
                                           .arg(SCli::printable(words.at(1))));
             if (!cli.prepareWorkingFolder())
                 return 1;
             // The copy count is passed unchanged; multiply turns it into the number of appends.
             return SCliAudioCommands(cli).multiply(words.at(0), words.at(1), times);
         }},
    };
}

// Checks run from cheapest to dearest: existence, kind of file, permission, the library's accepted
// patterns and, for .wav names only, the header itself; the first check that fails names the
// problem.
QString SCliAudioCommands::inputProblem(const QString& source)
{
    const QFileInfo info(source);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return info.isDir() ? QStringLiteral("a folder, not a file") : QStringLiteral("not a regular file");
    if (!info.isReadable())
        return QStringLiteral("cannot be read (permission denied)");
    // Whatever the library takes can be converted for the pedal.
    if (!SAudioFileInfo::isLoopFile(source))
        return QStringLiteral("not an audio file it can read (%1)").arg(SAudioFileInfo::loopFilePatterns());
    // Only files named .wav have their header read here; other formats are left to the library's
    // reader.
    if (suffixOf(source) == QLatin1String("wav")) {
        const SWavHeader header = SWavHeader::read(source);
        if (!header.isWav)
            return QStringLiteral("not a WAV file (no RIFF/WAVE header with a fmt and a data chunk)");
        // Format tags 1 and 0xFFFE are integer PCM and the extensible WAV format, where the sample
        // width is what cannot be read; any other tag is an encoding that is not read at all.
        if (!header.hasUsableBitDepth())
            return header.formatTag == 1 || header.formatTag == 0xFFFE
                       ? QStringLiteral("%1-bit samples cannot be read (8, 16, 24 or 32 bits)").arg(header.bitsPerSample)
                       : QStringLiteral("samples in WAV format %1 cannot be read (integer PCM or float only)")
                             .arg(header.formatTag);
        // A header that parses but has zero channels, rate or block alignment describes no frame
        // that could be read.
        if (header.channels == 0 || header.sampleRate == 0 || header.blockAlign == 0)
            return QStringLiteral("the WAV header describes no audio");
    }
    // Empty means the file may be tried; the operation itself can still fail later.
    return QString();
}

QString SCliAudioCommands::errorText(int code, const QString& source)
{
    // For the two codes that concern the input, inputProblem gives a more precise reason when it
    // finds one; if the file passes every check, the generic text below is used.
    if (code == SAudioFileOperations::E_RESULT_SOURCE_MISSING || code == SAudioFileOperations::E_RESULT_NO_READER) {
        const QString problem = inputProblem(source);
        if (!problem.isEmpty())
            return problem;
    }
    switch (code) {
    case SAudioFileOperations::E_RESULT_SOURCE_MISSING:
        return QStringLiteral("no such file");
    case SAudioFileOperations::E_RESULT_NO_READER:
        return QStringLiteral("not audio that can be read");
    case SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM:
        return QStringLiteral("the output file cannot be written");
    case SAudioFileOperations::E_RESULT_NO_FORMAT:
        return QStringLiteral("cannot be converted to that format, rate or channel count");
    case SAudioFileOperations::E_RESULT_CANCELLED:
        return QStringLiteral("cancelled");
    default:
        // Codes without a text of their own are shown as their number in brackets.
        return QStringLiteral("failed (%1)").arg(code);
    }
}

// Copies in blocks of 1 MiB (1 << 20 bytes) through QSaveFile, which writes a file of its own in
// target's folder and replaces target only on commit. A failed open, an empty read before the end
// or a short write ends the loop, and the && then skips commit, so the uncommitted copy is
// discarded and target keeps what it held.
bool SCliAudioCommands::place(const QString& produced, const QString& target, bool keepProduced)
{
    // Written aside in the target's folder and renamed over it once complete:
    // never half a file at target, and nothing of anyone else's is removed.
    QFile in(produced);
    QSaveFile out(target);
    bool placed = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (placed && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        placed = !block.isEmpty() && out.write(block) == block.size();
    }
    placed = placed && out.commit();
    // Without keepProduced, the produced file is removed whether or not placing worked; callers
    // pass true when produced is the user's own input.
    if (!keepProduced)
        QFile::remove(produced);
    return placed;
}

int SCliAudioCommands::convert(const QString& input, const QString& target, const QString& model)
{
    // With "-", standard input is first copied into the working folder; an empty answer means that
    // call has already written why.
    const QString source = SCli::isStdio(input) ? m_cli.standardInputFile() : input;
    if (source.isEmpty())
        return 1;
    if (const QString problem = inputProblem(source); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, problem));
    // Whether to make mono depends only on the model name checked by the command lambda.
    const bool mono = SAudioFileOperations::isMonoModel(model);
    // For standard output there is no aside name; an empty converted means the source needed no
    // change and is streamed as it is.
    if (SCli::isStdio(target)) {
        QString converted;
        const int code = SAudioFileOperations::convertToDeviceFormat(source, converted, mono);
        if (code != SAudioFileOperations::E_RESULT_SUCCESS)
            return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code, source)));
        return m_cli.copyToStandardOutput(converted.isEmpty() ? source : converted) ? 0 : 1;
    }
    // Converted beside the target under a name of its own (written aside and
    // synced by the conversion itself), then renamed over the target: the audio
    // is written and synced once, and the target is never half a file.
    const QFileInfo targetInfo(target);
    // For target /music/take.wav and process 4242 this gives /music/.take.converting-4242.wav:
    // hidden, distinct per process and in the target's folder, so the rename below stays on one
    // file system.
    const QString aside = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.completeBaseName()
                          + QStringLiteral(".converting-%1.wav").arg(QCoreApplication::applicationPid());
    QString converted;
    const int code = SAudioFileOperations::convertToDeviceFormat(source, converted, mono, aside);
    if (code != SAudioFileOperations::E_RESULT_SUCCESS) {
        // A partly made aside file is removed so a failed run leaves nothing beside the target.
        if (!converted.isEmpty())
            QFile::remove(converted);
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code, source)));
    }
    // An empty converted name means the source is in the pedal's format already; it is copied with
    // place and kept, since it is the user's input.
    if (converted.isEmpty()) {
        if (!place(source, target, true))
            return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
        m_cli.out() << source << " is in the pedal's format already; copied to " << target << '\n';
        return 0;
    }
    // POSIX rename replaces target in one step; if it fails, the converted file is removed so no
    // aside file is left.
    if (::rename(QFile::encodeName(converted).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(converted);
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    }
    return 0;
}

int SCliAudioCommands::level(const QString& source, const QString& target, bool attenuate, float decibels)
{
    if (const QString problem = inputProblem(source); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, problem));
    // The temporary name keeps the target's suffix (OUT song.flac gives level.flac), because the
    // operations choose the written format by extension.
    const QString temporary = SAudioFileOperations::convertFolder() + QStringLiteral("/level.") + suffixOf(target);
    // The folder is created before the operation writes into it.
    QDir().mkpath(SAudioFileOperations::convertFolder());
    // printAudioProgress answers false once the tool is interrupted, which lets the operation stop
    // at its next block.
    const int code = SAudioFileOperations::level(attenuate, decibels, source, temporary, &SCli::printAudioProgress);
    // Clears the progress line before either the error or nothing at all is written.
    SCli::endProgress();
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code, source)));
    if (!place(temporary, target, false))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}

// Both values go through a negated range test, which also refuses a NaN because no comparison
// holds for it; '--lufs -3' is refused as above -5.
bool SCliAudioCommands::levelFigures(SCli& cli, double& lufs, double& ceiling)
{
    bool ok = false;
    const QString lufsText = cli.value(kLufsOption.names().constFirst());
    lufs = lufsText.toDouble(&ok);
    if (!ok || !(lufs >= -40.0 && lufs <= -5.0)) {
        cli.usageError(QStringLiteral("--lufs is -40 to -5, not '%1'").arg(SCli::printable(lufsText)));
        return false;
    }
    // Default ceiling when --true-peak is not given.
    ceiling = -1.0;
    if (cli.isSet(kTruePeakOption.names().constFirst())) {
        const QString text = cli.value(kTruePeakOption.names().constFirst());
        ceiling = text.toDouble(&ok);
        if (!ok || !(ceiling >= -12.0 && ceiling <= 0.0)) {
            cli.usageError(QStringLiteral("--true-peak is -12 to 0, not '%1'").arg(SCli::printable(text)));
            return false;
        }
    }
    return true;
}

// An absent option is an error only when required: a missing --tempo gives a usage error and
// false, a missing --from gives true with bpm 0.
bool SCliAudioCommands::tempoFigure(SCli& cli, const QCommandLineOption& option, bool required, double& bpm)
{
    const QString name = option.names().constFirst();
    bpm = 0.0;
    if (!cli.isSet(name)) {
        if (required)
            cli.usageError(QStringLiteral("--%1 BPM is needed").arg(name));
        return !required;
    }
    bool ok = false;
    const QString text = cli.value(name);
    bpm = text.toDouble(&ok);
    // Holds the tempo to 30..300 BPM; '25' and 'fast' are both refused with the text as given.
    if (!ok || !(bpm >= 30.0 && bpm <= 300.0)) {
        cli.usageError(QStringLiteral("--%1 is a tempo of 30 to 300 BPM, not '%2'").arg(name, SCli::printable(text)));
        return false;
    }
    return true;
}

int SCliAudioCommands::shapeFile(const QString& source, const QString& target, bool level, double figure,
                                 double second)
{
    // The same input check as the other commands, so the same failures give the same messages.
    if (const QString problem = inputProblem(source); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, problem));
    // Keeps the target's suffix, as in level, so the output format follows OUT.
    const QString temporary = SAudioFileOperations::convertFolder() + QStringLiteral("/shape.") + suffixOf(target);
    QDir().mkpath(SAudioFileOperations::convertFolder());
    SLoopShaper::stReport report;
    int code = 0;
    // Levelling runs at once with figure as the LUFS target and second as the ceiling; stretching
    // first fills in both tempos of the report.
    if (level) {
        code = SLoopShaper::levelFile(source, temporary, figure, second, report);
    } else {
        report.toBpm = figure;
        // --from wins over detection; detection runs only when second is 0.
        report.fromBpm = second > 0.0 ? second : SLoopShaper::detectedTempo(source);
        // The negation also treats a NaN or a negative answer as no tempo; this returns before
        // anything is written.
        if (!(report.fromBpm > 0.0))
            return m_cli.fail(QStringLiteral("%1: no tempo could be detected; give it with --from BPM").arg(source));
    }
    if (!level)
        code = SLoopShaper::fitFile(source, temporary, report);
    // For levelling, this code means the input is silent; for stretching, it means the input is at
    // the target tempo already.
    if (code == SLoopShaper::E_LEFT_ALONE) {
        // Nothing to change: the output is the input as it is.
        if (!place(source, target, true))
            return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
        m_cli.out() << (level ? QStringLiteral("%1 is silent; copied to %2").arg(source, target)
                              : QStringLiteral("%1 is at %2 BPM already; copied to %3")
                                    .arg(source, QString::number(report.fromBpm, 'f', 2), target))
                    << '\n';
        return 0;
    }
    // The ratio check compares the two tempos: 60 BPM to 150 BPM would shorten the loop to 0.4 of
    // its length, beyond half.
    if (code == SLoopShaper::E_RATIO_REFUSED) {
        QFile::remove(temporary);
        return m_cli.fail(QStringLiteral("%1: %2 BPM to %3 BPM is beyond half or twice the length")
                              .arg(source, QString::number(report.fromBpm, 'f', 2), QString::number(report.toBpm, 'f', 2)));
    }
    // Any other code than success goes through errorText.
    if (code != SAudioFileOperations::E_RESULT_SUCCESS) {
        QFile::remove(temporary);
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code, source)));
    }
    if (!place(temporary, target, false))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    // Levelling reports the result to one decimal; stretching reports both tempos to two decimals,
    // then the beat count and the new length in frames.
    if (level)
        m_cli.out() << QStringLiteral("%1: %2 LUFS, true peak %3 dBTP, limiting %4 dB")
                           .arg(target, QString::number(report.lufsAfter, 'f', 1),
                                QString::number(report.truePeakAfterDb, 'f', 1),
                                QString::number(report.limitingDb, 'f', 1))
                    << '\n';
    else
        m_cli.out() << QStringLiteral("%1: %2 -> %3 BPM, %4 beats, %5 frames")
                           .arg(target, QString::number(report.fromBpm, 'f', 2), QString::number(report.toBpm, 'f', 2))
                           .arg(report.beats)
                           .arg(report.framesAfter)
                    << '\n';
    return 0;
}

int SCliAudioCommands::multiply(const QString& source, const QString& target, int times)
{
    if (const QString problem = inputProblem(source); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, problem));
    const QString temporary = SAudioFileOperations::convertFolder() + QStringLiteral("/multiply.") + suffixOf(target);
    QDir().mkpath(SAudioFileOperations::convertFolder());
    // times - 1 appends follow the first copy, so '--times 4' makes four copies from three
    // appends.
    const int code = SAudioFileOperations::copyAndAppend(source, temporary, times - 1, &SCli::printAudioProgress);
    // Clears the progress line before the result or the error is written.
    SCli::endProgress();
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(source, errorText(code, source)));
    if (!place(temporary, target, false))
        return m_cli.fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}
