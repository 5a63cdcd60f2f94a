// bench-import: importing a folder of loops into a large library.
//
// In a throw-away home folder: a library of 100,000 loops and a folder of 2,000
// audio files (WAV, AIFF, Ogg Vorbis and FLAC of a few seconds, plus a few of
// several minutes). Pairs of runs, the order alternated: the whole import as the
// window does it (walk the folder, read each file, fill and insert the rows as
// one step), and its floor, the work no import can avoid done bare: a plain walk
// of the folder, a second reader (libsndfile) opening each file for its format
// and length, and the same rows inserted through SQLite's own API with one
// prepared statement. The goal is on the median of the per-pair ratios of CPU
// time (other builds share the machine; its wall clock mostly measures them),
// the wall-clock ratios are printed beside it.
//
// Memory: child processes import 200 and 2,000 short files, and 40 files of ten
// seconds against 40 of ten minutes; their peak resident sizes show what a file
// and what a minute of audio cost.
//
// GOAL lines: import within 1.3x of its floor; peak memory of ten-minute files
// within 2 MB of ten-second ones; at most 16 KB of memory per imported file (the
// rows kept for the undo step).

#include "sbenchprocess.h"
#include "audio/saudiofileinfo.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/sloopedit.h"
#include "sync/sloopimporter.h"
#include "sbenchlibrary.h"
#include "ssandbox.h"
#include "sspread.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <sndfile.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
int kFiles = 2000;
constexpr double kMaxRatio = 1.3;
constexpr double kMaxLongFileMb = 2.0;
constexpr double kMaxKbPerFile = 16.0;

bool openLibrary()
{
    SDatabaseManager manager;
    if (!manager.openDatabase())
        return false;
    const QStringList tables = SDatabaseManager::database().tables();
    if (!tables.contains(QStringLiteral("loops")))
        manager.createTable(SDatabaseManager::E_TABLE_LOOPS);
    if (!tables.contains(QStringLiteral("looplists")))
        manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS);
    return SDatabaseManager::database().tables().contains(QStringLiteral("loops"));
}

// One file of the given format and length: a quiet tone, mono 22.05 kHz, its
// pitch set by variant (the import skips samples the library has already).
bool writeAudio(const QString& path, double seconds, unsigned variant)
{
    constexpr int rate = 22050;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const juce::File file(juce::String::fromUTF8(path.toUtf8().constData()));
    file.deleteFile();
    juce::AudioFormat* format = formats.findFormatForFileExtension(file.getFileExtension());
    if (!format)
        return false;
    auto stream = file.createOutputStream();
    if (!stream)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), rate, 1, 16, {}, 0));
    if (!writer)
        return false;
    stream.release();
    const int frames = int(seconds * rate);
    juce::AudioBuffer<float> block(1, 8192);
    for (int done = 0; done < frames;) {
        const int n = std::min(8192, frames - done);
        for (int i = 0; i < n; ++i)
            block.setSample(0, i, 0.1f * std::sin(float(done + i) * (0.05f + 1e-7f * float(variant))));
        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
            return false;
        done += n;
    }
    return true;
}

// count files in folder: every format in turn, each with samples of its own
// (a copy would be skipped as already in the library), named apart; seed keeps
// the folders of a run apart.
bool makeFolder(const QString& folder, int count, double seconds, unsigned seed, bool someLong)
{
    static const char* const extensions[] = {"wav", "aiff", "ogg", "flac"};
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const char* extension = extensions[i % 4];
        const bool longOne = someLong && i % 400 == 0; // five files of five minutes
        const double length = longOne ? 300.0 : seconds < 60.0 ? seconds + (i % 4) * 0.5 : seconds;
        const QString target = folder + QStringLiteral("/sub%1/loop_%2.%3").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')).arg(
                                                                                   QLatin1String(extension));
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!writeAudio(target, length, seed * 5000u + unsigned(i)))
            return false;
    }
    return true;
}

// The imported rows go again, so that the next import finds the files new.
bool forget(const QString& folder)
{
    return SDatabaseManager::execute(QStringLiteral("DELETE FROM loops WHERE filepath LIKE %1")
                                         .arg(SDatabaseManager::quote(folder + QStringLiteral("/%"))));
}

// CPU time of this process: on a machine shared with other builds the wall clock
// mostly measures the others.
double cpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1000.0;
}

struct Phases
{
    double walk = 0, read = 0, insert = 0; // microseconds, wall
    double walkCpu = 0, readCpu = 0, insertCpu = 0;
};

// The import the window runs, without its dialogs; returns the rows added.
int importFolder(const QString& folder, Phases* phases = nullptr, QList<QSqlRecord>* rows = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuMicroseconds();
    bool rejected = false;
    const QStringList files = SLoopImporter::collectFiles({folder}, &rejected);
    const qint64 walked = timer.nsecsElapsed();
    const double cpuWalked = cpuMicroseconds();
    const SLoopImporter::stBatch batch =
        SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DROP, [](int, int, const QString&) { return true; });
    const qint64 read = timer.nsecsElapsed();
    const double cpuRead = cpuMicroseconds();
    SLoopEdit edit = SLoopEdit::insertion(batch.records);
    const int added = edit.redo() ? edit.affected() : -1;
    if (rows)
        *rows = batch.records;
    if (phases) {
        phases->walk = double(walked) / 1000.0;
        phases->read = double(read - walked) / 1000.0;
        phases->insert = double(timer.nsecsElapsed() - read) / 1000.0;
        phases->walkCpu = cpuWalked - cpuStart;
        phases->readCpu = cpuRead - cpuWalked;
        phases->insertCpu = cpuMicroseconds() - cpuRead;
    }
    return added;
}

// Child: import one folder into the library and print the peak memory.
int child(const QString& folder)
{
    if (!openLibrary())
        return 1;
    const int added = importFolder(folder);
    std::printf("%d %.2f\n", added, SBenchProcess::statusMb("VmHWM:"));
    return added > 0 ? 0 : 1;
}

bool childPeak(const QString& folder, int expected, double& peak)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return false;
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    peak = words.value(1).toDouble();
    return words.value(0).toInt() == expected;
}

// The floor's walk: every file under the folder whose name ends in an audio
// extension, sorted.
QStringList bareWalk(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.wav"), QStringLiteral("*.aiff"), QStringLiteral("*.ogg"),
                             QStringLiteral("*.flac")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The floor's reader: libsndfile opens each file, reads its format and
// length and decodes every sample (what a checksum of the samples cannot do
// without). The number of files it could read.
int bareRead(const QStringList& files)
{
    int readable = 0;
    for (const QString& file : files) {
        SF_INFO info {};
        SNDFILE* sound = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
        if (!sound)
            continue;
        if (info.samplerate > 0 && info.frames > 0 && info.channels > 0 && info.channels <= 8) {
            static float block[8 * 4096];
            sf_count_t total = 0;
            for (sf_count_t got = 0; (got = sf_readf_float(sound, block, 4096)) > 0;)
                total += got;
            readable += total > 0 ? 1 : 0;
        }
        sf_close(sound);
    }
    return readable;
}

// The same rows through SQLite's own API on the library's connection: one
// statement prepared once, the values bound as prepared UTF-8, one
// transaction. The least any import spends on the database; CPU us per row.
double bareInsertCpu(const QList<QSqlRecord>& records)
{
    const QVariant handle = SDatabaseManager::database().driver()->handle();
    if (records.isEmpty() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1.0;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    const QSqlRecord& first = records.first();
    QList<int> columns;
    QStringList names, marks;
    for (int c = 0; c < first.count(); ++c) {
        if (first.isNull(c))
            continue;
        columns << c;
        names << QLatin1Char('"') + first.fieldName(c) + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    const QByteArray statement = QStringLiteral("INSERT INTO loops (%1) VALUES (%2)")
                                     .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                     .toUtf8();
    QList<QList<QByteArray>> values;
    for (const QSqlRecord& record : records) {
        QList<QByteArray> row;
        for (int c : columns)
            row << record.value(c).toString().toUtf8();
        values << row;
    }
    const double start = cpuMicroseconds();
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
              && sqlite3_prepare_v2(db, statement.constData(), -1, &stmt, nullptr) == SQLITE_OK;
    for (qsizetype r = 0; ok && r < values.size(); ++r) {
        const QList<QByteArray>& row = values.at(r);
        for (qsizetype c = 0; c < row.size(); ++c)
            sqlite3_bind_text(stmt, int(c + 1), row.at(c).constData(), int(row.at(c).size()), SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    const double spent = cpuMicroseconds() - start;
    return ok ? spent / double(records.size()) : -1.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--child")) {
        SLog::installHandler(); // the program logs to its file; so does the child
        SLog::setLogFilePath(QDir::tempPath() + QStringLiteral("/child.log"));
        return child(args.at(2));
    }

    kFiles = SBenchProcess::size(2000, 40);
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-import"));
    if (sandbox.isEmpty())
        return 1;
    SLog::installHandler();
    SLog::setLogFilePath(sandbox + QStringLiteral("/ui.log"));
    if (!openLibrary() || !SBenchLibrary::build(sandbox + QStringLiteral("/music"))) {
        std::fprintf(stderr, "cannot build the library\n");
        return 1;
    }
    const QString loops = sandbox + QStringLiteral("/loops");
    if (!makeFolder(loops, kFiles, 2.0, 0, !SBenchProcess::smoke())) {
        std::fprintf(stderr, "cannot write the audio files\n");
        return 1;
    }
    bool rejected = false;
    const QStringList files = SLoopImporter::collectFiles({loops}, &rejected);
    std::printf("library: %d loops; folder: %d files; load average %s\n", SBenchLibrary::loops(), int(files.size()),
                qPrintable(SBenchProcess::loadAverage()));

    // A first import, untimed, warms the caches and gives the floor its rows.
    QList<QSqlRecord> rows;
    if (importFolder(loops, nullptr, &rows) != files.size() || !forget(loops)) {
        std::fprintf(stderr, "the first import failed\n");
        return 1;
    }
    const double perFile = 1.0 / double(files.size());
    QList<double> wholeWall, floorWall, wholeCpu, floorCpu, walkCpu, readCpu, insertCpu;
    Phases phases;
    SPairedRuns pairs;
    const bool ran = pairs.run(
        SBenchProcess::size(9, 1),
        [&] {
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuMicroseconds();
            const int added = importFolder(loops, &phases, &rows);
            wholeWall << double(timer.nsecsElapsed()) / 1000.0 * perFile;
            wholeCpu << (cpuMicroseconds() - cpu) * perFile;
            if (added != files.size() || !forget(loops)) {
                std::fprintf(stderr, "imported %d of %d files\n", added, int(files.size()));
                return -1.0;
            }
            return wholeCpu.last();
        },
        [&] {
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuMicroseconds();
            const QStringList walked = bareWalk(loops);
            const double walkedCpu = cpuMicroseconds();
            const int readable = bareRead(walked);
            const double readDone = cpuMicroseconds();
            const double inserted = bareInsertCpu(rows);
            floorWall << double(timer.nsecsElapsed()) / 1000.0 * perFile;
            floorCpu << (cpuMicroseconds() - cpu) * perFile;
            walkCpu << (walkedCpu - cpu) * perFile;
            readCpu << (readDone - walkedCpu) * perFile;
            insertCpu << inserted;
            if (!forget(loops) || walked.size() != files.size() || readable != files.size() || inserted < 0) {
                std::fprintf(stderr, "the floor failed: %d files walked, %d read by libsndfile of %d%s\n",
                             int(walked.size()), readable, int(files.size()),
                             inserted < 0 ? ", the bare insert failed" : "");
                return -1.0;
            }
            return floorCpu.last();
        });
    if (!ran)
        return 1;
    const SSpread w = SSpread::of(wholeWall), f = SSpread::of(floorWall), wc = SSpread::of(wholeCpu),
                  fc = SSpread::of(floorCpu), ratio = pairs.ratio(), wallRatio = SSpread::ofRatios(wholeWall, floorWall);
    std::printf("import        %8.1f us/file CPU (%.1f .. %.1f), %8.1f us/file wall (%.1f .. %.1f)\n", wc.median,
                wc.low, wc.high, w.median, w.low, w.high);
    std::printf("floor         %8.1f us/file CPU (%.1f .. %.1f), %8.1f us/file wall (%.1f .. %.1f)\n", fc.median,
                fc.low, fc.high, f.median, f.low, f.high);
    const SSpread wk = SSpread::of(walkCpu), rd = SSpread::of(readCpu), in = SSpread::of(insertCpu);
    std::printf("  floor's parts, CPU us/file: walk %.1f (%.1f .. %.1f), libsndfile read %.1f (%.1f .. %.1f), bare "
                "insert %.1f (%.1f .. %.1f)\n",
                wk.median, wk.low, wk.high, rd.median, rd.low, rd.high, in.median, in.low, in.high);
    std::printf("  import's last run, us/file: walk %.1f, read %.1f, insert %.1f wall; %.1f, %.1f, %.1f CPU\n",
                phases.walk * perFile, phases.read * perFile, phases.insert * perFile, phases.walkCpu * perFile,
                phases.readCpu * perFile, phases.insertCpu * perFile);
    std::printf("import / floor per pair (%d pairs, order alternated): CPU %.2f (%.2f .. %.2f), wall %.2f (%.2f .. "
                "%.2f)\n",
                ratio.count, ratio.median, ratio.low, ratio.high, wallRatio.median, wallRatio.low, wallRatio.high);

    double peakFew = 0, peakMany = 0, peakShort = 0, peakLong = 0;
    const QString few = sandbox + QStringLiteral("/few");
    const QString shortFiles = sandbox + QStringLiteral("/short");
    const QString longFiles = sandbox + QStringLiteral("/long");
    const int fewCount = SBenchProcess::size(200, 10);
    const int lengthCount = SBenchProcess::size(40, 4);
    const double longSeconds = SBenchProcess::size(600.0, 20.0);
    if (!makeFolder(few, fewCount, 2.0, 1, false) || !makeFolder(shortFiles, lengthCount, 10.0, 2, false)
        || !makeFolder(longFiles, lengthCount, longSeconds, 3, false) || !childPeak(few, fewCount, peakFew)
        || !childPeak(loops, kFiles, peakMany) || !childPeak(shortFiles, lengthCount, peakShort)
        || !childPeak(longFiles, lengthCount, peakLong)) {
        std::fprintf(stderr, "memory runs failed\n");
        return 1;
    }
    const double kbPerFile = (peakMany - peakFew) * 1024.0 / double(qMax(1, kFiles - fewCount));
    std::printf("peak memory   %d files %.1f MB, %d files %.1f MB; %d x 10 s %.1f MB, %d x %.0f s %.1f MB\n",
                fewCount, peakFew, kFiles, peakMany, lengthCount, peakShort, lengthCount, longSeconds, peakLong);
    std::printf("load average  %s\n", qPrintable(SBenchProcess::loadAverage()));

    bool pass = SBenchProcess::goalAtMost("import-vs-floor-cpu", ratio.median, kMaxRatio);
    pass &= SBenchProcess::goalAtMost("import-memory-10min-vs-10s-mb", peakLong - peakShort, kMaxLongFileMb);
    pass &= SBenchProcess::goalAtMost("import-memory-per-file-kb", kbPerFile, kMaxKbPerFile);
    // 0.3 GB of audio: not left behind (kept after a failure, for a look).
    QDir(sandbox).removeRecursively();
    return SBenchProcess::exitCode(pass);
}
