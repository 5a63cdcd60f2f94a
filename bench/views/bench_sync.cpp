// bench-sync: how long the "Synchronize Library" dialog takes to open on a full
// pedal and a large library, and how long "Add to Library" takes.
//
// A virtual pedal with 99 loops in each memory (33 new to the library, 33 other
// versions of library loops, 33 already in it) against a library of 100,000
// loops. In the same run, round after round:
//   - the identifier look-ups the tables make (both memories, SSyncTable) next to
//     the bare queries they stand on (two prepared statements per loop);
//   - the whole dialog with its rows and widgets, offscreen;
//   - "Add to Library" of the 33 new loops of the internal memory (SSyncApplier)
//     next to the bare transfer of the same 33 files from the pedal, in 15
//     pairs, the order of the two turned round from pair to pair.
// Medians with their range; the apply's verdict is on the median of the
// per-pair ratios.
//
// GOAL lines: look-ups within 2x the bare queries; the dialog under 200 ms; the
// apply within 1.2x the bare transfers.

#include "sbenchprocess.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "device/svirtualportdiscovery.h"
#include "library/sdatabasemanager.h"
#include "sbenchlibrary.h"
#include "spedalsimulator.h"
#include "ssandbox.h"
#include "sspread.h"
#include "sync/spedalloopfetcher.h"
#include "sync/ssyncapplier.h"
#include "sync/ssynctable.h"
#include "views/ssynchmaindialogwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtEndian>

#include <cstdio>

namespace {
// Each memory has 99 slots, split by fillMemory into three runs of 33.
constexpr int kSlots = 99;
constexpr int kThird = 33;
constexpr int kFrames = 44100; // one second of stereo audio per loop
const int kRounds = SBenchProcess::size(5, 1);
const int kApplyRounds = SBenchProcess::size(15, 1);

// Message handler for the whole run: it drops debug and warning messages so the figures stay
// readable, and sends every other type to stderr.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

// Converts the timer's nanoseconds to seconds as a double, e.g. 250,000,000 ns gives 0.25.
double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Writes a one-second stereo 16-bit PCM WAV: a 44-byte RIFF header followed by 176,400 bytes of
// samples. It returns false when the file cannot be opened or is written short.
bool writeWav(const QString& path, int index)
{
    // Four bytes per frame, two 16-bit channels.
    QByteArray data(qsizetype(kFrames) * 4, '\0');
    // The samples form a ramp in -1000..999 whose step is 37 plus the slot number, so every slot's
    // file holds different audio. For example, slot 1 steps by 38.
    for (int i = 0; i < kFrames * 2; ++i)
        qToLittleEndian<qint16>(qint16((i * (37 + index)) % 2000 - 1000), data.data() + qsizetype(i) * 2);
    QByteArray header(44, '\0');
    char* h = header.data();
    memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own field: 36 header bytes plus the data.
    qToLittleEndian<quint32>(quint32(36 + data.size()), h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    // The fmt chunk fields in WAV order: chunk size 16, format 1 (PCM), 2 channels, 44100 Hz, byte
    // rate 176,400, block align 4, and 16 bits per sample.
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(2, h + 22);
    qToLittleEndian<quint32>(44100, h + 24);
    qToLittleEndian<quint32>(44100 * 4, h + 28);
    qToLittleEndian<quint16>(4, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(data.size()), h + 40);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}

// Slots 1-33 new, 34-66 other versions of library loops, 67-99 already in the library.
bool fillMemory(const QString& dir, const QString& model, bool internal)
{
    // Only the model name is set here; the document writers receive it with each loop.
    stDeviceData device;
    device.name = model;
    for (int slot = 1; slot <= kSlots; ++slot) {
        const QString folder = dir + QLatin1Char('/') + SLoopDocuments::slotFolderName(quint32(slot));
        // Internal slots map to library loops 1-99 and external slots to 1001-1099. For example,
        // external slot 50 becomes "pedal-1050" with origin "origin-1050".
        const int libraryLoop = (internal ? 0 : 1000) + slot;
        stLoop loop;
        loop.name = QStringLiteral("%1 %2").arg(internal ? "Int" : "Ext").arg(slot);
        loop.loopNumber = quint32(slot);
        loop.beatsPerMinute = 100.0f;
        // Slots 1-33 get a patch id that is also their own origin, unique to the memory.
        if (slot <= kThird) {
            loop.patchId = QStringLiteral("new-%1-%2").arg(internal ? "int" : "ext").arg(slot);
            loop.originId = loop.patchId;
        } else if (slot <= 2 * kThird) {
            loop.patchId = QStringLiteral("pedal-%1").arg(libraryLoop);
            loop.originId = QStringLiteral("origin-%1").arg(libraryLoop);
        } else {
            loop.patchId = QStringLiteral("patch-%1").arg(libraryLoop);
            loop.originId = QStringLiteral("origin-%1").arg(libraryLoop);
        }
        // The phrase document reuses the patch id.
        loop.phraseId = loop.patchId;
        // Stops at the first slot that fails, leaving the earlier slots on disk.
        if (!QDir().mkpath(folder + QStringLiteral("/PhraseA")) ||
            !writeWav(folder + QStringLiteral("/PhraseA/phrase.wav"), slot) ||
            !SLoopDocuments::writePatchDocument(device, loop, folder) ||
            !SLoopDocuments::writePhraseDocument(device, loop, folder + QStringLiteral("/PhraseA")))
            return false;
    }
    return true;
}

// The two look-ups per loop, bare: prepared once, bound per loop.
int bareQueries(const QList<const stDeviceData*>& memories)
{
    // Both statements are prepared once outside the loop, so each loop costs only a bind and an
    // exec. This is the floor the SSyncTable look-ups are measured against.
    QSqlQuery byPatch(SDatabaseManager::database());
    QSqlQuery byOrigin(SDatabaseManager::database());
    byPatch.setForwardOnly(true);
    byOrigin.setForwardOnly(true);
    byPatch.prepare(QStringLiteral("SELECT 1 FROM loops WHERE guidpatch=? AND inlibrary='true' LIMIT 1"));
    // min() always yields one row, NULL when nothing matches, which is why the result is tested
    // with isNull rather than by whether a row exists.
    byOrigin.prepare(QStringLiteral("SELECT min(id) FROM loops WHERE guidoriginal=? AND inlibrary='true'"));
    int found = 0;
    for (const stDeviceData* memory : memories) {
        for (const stLoop& loop : memory->loops) {
            byPatch.bindValue(0, loop.patchId);
            byPatch.exec();
            const bool same = byPatch.next();
            // The result is finished before the next bind, so the same prepared statement can run
            // again for the next loop.
            byPatch.finish();
            // A matching patch id counts the loop once, and its origin is not queried.
            if (same) {
                ++found;
                continue;
            }
            byOrigin.bindValue(0, loop.originId);
            byOrigin.exec();
            if (byOrigin.next() && !byOrigin.isNull(0))
                ++found;
            byOrigin.finish();
        }
    }
    // Loops found by patch id or by origin, over all the memories given. With this pedal that is
    // 66 per memory, so 132 for both.
    return found;
}
} // namespace

int main(int argc, char** argv)
{
    // An empty path means no sandbox could be entered, and the run ends with exit code 1.
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-sync"));
    if (sandbox.isEmpty())
        return 1;
    QApplication app(argc, argv);
    // Installed after the application exists, so Qt's later messages pass through quiet.
    qInstallMessageHandler(quiet);

    SDatabaseManager manager;
    if (!manager.openDatabase() || !manager.createTable(SDatabaseManager::E_TABLE_LOOPS) ||
        !manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS)) {
        std::fprintf(stderr, "cannot make the library\n");
        return 1;
    }
    // Made the shared instance before SBenchLibrary::build fills the library.
    SDatabaseManager::setInstance(&manager);
    if (!SBenchLibrary::build(sandbox + QStringLiteral("/audio"))) {
        std::fprintf(stderr, "cannot fill the library\n");
        return 1;
    }
    // The library as the program opens it: with its indexes.
    manager.closeDatabase();
    if (!manager.openDatabase()) {
        std::fprintf(stderr, "cannot open the library again\n");
        return 1;
    }

    SPedalConfig config;
    config.model = QStringLiteral("Ostino Alto HD");
    config.internalDir = sandbox + QStringLiteral("/pedal-internal");
    config.externalDir = sandbox + QStringLiteral("/pedal-external");
    if (!fillMemory(config.internalDir, config.model, true) || !fillMemory(config.externalDir, config.model, false)) {
        std::fprintf(stderr, "cannot fill the virtual pedal\n");
        return 1;
    }
    SPedalSimulator pedal(config);
    QString error;
    if (!pedal.open(&error) || !pedal.start()) {
        std::fprintf(stderr, "cannot start the virtual pedal: %s\n", qUtf8Printable(error));
        return 1;
    }
    SDeviceHandler* handler = SDeviceHandler::instance();
    // Detection only sees the simulator's port, so the handler talks to the virtual pedal.
    handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {pedal.portPath()}));
    stDeviceData device;
    if (!handler->detectDevice(false, &device)) {
        std::fprintf(stderr, "the virtual pedal was not found\n");
        return 1;
    }
    // One copy of the detected device per memory; each read fills that copy's loops.
    stDeviceData internal = device;
    stDeviceData external = device;
    handler->readInternalMemory(internal, nullptr);
    handler->readExternalMemory(external, nullptr);
    // Both memories must come back with all 99 loops, or the counts checked below would be
    // meaningless.
    if (internal.loops.size() != kSlots || external.loops.size() != kSlots) {
        std::fprintf(stderr, "the pedal's memories were not read\n");
        return 1;
    }

    // Opening the dialog.
    QList<double> bare, lookups, dialogs, lookupRatios;
    // Each round times the bare queries first, then the two tables, then the dialog, all on the
    // handler's cached memories.
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const int found = bareQueries({handler->internalCache(), handler->externalCache()});
        const double queries = seconds(timer);

        timer.restart();
        SSyncTable in;
        SSyncTable ex;
        in.build(handler->internalCache(), true);
        ex.build(handler->externalCache(), false);
        const double built = seconds(timer);
        // The expected figures are 132 loops found and 66 rows offered by each table; any other
        // figure aborts the run.
        if (found != 4 * kThird || in.count() != 2 * kThird || ex.count() != 2 * kThird) {
            std::fprintf(stderr, "unexpected rows: %d found, %d and %d offered\n", found, in.count(), ex.count());
            return 1;
        }

        timer.restart();
        {
            QWidget dialog;
            // The widget goes through show and layout without appearing on screen.
            dialog.setAttribute(Qt::WA_DontShowOnScreen);
            auto* widget = new SSynchMainDialogWidget(handler->internalCache(), handler->externalCache(),
                                                      SSynchDialogWidget::stServices {handler, {}, {}}, &dialog);
            dialog.resize(700, 650);
            dialog.show();
            // Lets the pending layout and paint events run, so the timing covers a dialog that has
            // actually been drawn.
            QApplication::processEvents();
            // Leaves with exit code 1, and no message, if the internal table has not got its 66
            // rows.
            if (widget->internalTable()->tableWidget()->rowCount() != 2 * kThird)
                return 1;
        }
        const double dialog = seconds(timer);
        bare << queries;
        lookups << built;
        dialogs << dialog;
        // One ratio per round; the goal below uses the median of these ratios.
        lookupRatios << built / queries;
    }

    // Add to Library: the 33 new loops of the internal memory.
    const QString library = SPedalLoopFetcher::libraryFolder();
    QList<double> transfers, applies, applyRatios;
    for (int round = 0; round < kApplyRounds; ++round) {
        // The table is rebuilt every round because the previous round's apply and its cleanup
        // changed the library.
        SSyncTable table;
        table.build(handler->internalCache(), true);
        // With this column off, the apply only adds loops; the rows flagged addToLibrary give the
        // 33 files for the bare transfer.
        table.setColumn(SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY, false);
        QStringList paths;
        for (const SSyncTable::stRow& row : table.rows()) {
            if (row.addToLibrary)
                paths << row.loop.filePath;
        }

        const QString bareFolder = sandbox + QStringLiteral("/bare");
        // Returns -1 when any download fails. The downloaded files are deleted after the timer is
        // read, so the deletion is not timed.
        const auto bareTransfer = [&] {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < paths.size(); ++i) {
                if (handler->downloadFile(paths.at(i), bareFolder + QStringLiteral("/%1.wav").arg(i), nullptr) != 0)
                    return -1.0;
            }
            const double transfer = seconds(timer);
            QDir(bareFolder).removeRecursively();
            return transfer;
        };
        SSyncApplier applier(handler);
        SSyncApplier::stResult result;
        const auto applied = [&] {
            QElapsedTimer timer;
            timer.start();
            applier.apply(table, result);
            return seconds(timer);
        };
        // The order of the two turns round from round to round.
        double transfer = 0.0, apply = 0.0;
        // Even rounds run the transfer first and odd rounds the apply first, so neither side
        // always gets the warmer pedal or disk.
        if (round % 2 == 0) {
            transfer = bareTransfer();
            apply = applied();
        } else {
            apply = applied();
            transfer = bareTransfer();
        }
        if (transfer < 0.0)
            return 1;
        // The apply must report exactly 33 added loops and success, or the run aborts.
        if (result.added.size() != kThird || !result.ok()) {
            std::fprintf(stderr, "the apply added %d loops\n", int(result.added.size()));
            return 1;
        }
        // Back to where it started.
        SDatabaseManager::execute(QStringLiteral("DELETE FROM loops WHERE guidpatch LIKE 'new-%'"));
        QDir(library).removeRecursively();

        transfers << transfer;
        applies << apply;
        applyRatios << apply / transfer;
        std::printf("apply round %d: apply %.3f s, bare transfer %.3f s, ratio %.3f (load %s)\n", round + 1, apply,
                    transfer, applyRatios.last(), qUtf8Printable(SBenchProcess::loadAverage()));
        std::fflush(stdout);
    }

    // Median, low and high of each series; the times are kept in seconds.
    const SSpread b = SSpread::of(bare), l = SSpread::of(lookups), d = SSpread::of(dialogs),
                  lr = SSpread::of(lookupRatios), t = SSpread::of(transfers), a = SSpread::of(applies),
                  ar = SSpread::of(applyRatios);
    std::printf("library of %d loops; pedal of %d loops in each memory (%d new, %d other versions, %d known); load %s\n",
                SBenchLibrary::loops(), kSlots, kThird, kThird, kThird, qUtf8Printable(SBenchProcess::loadAverage()));
    // Look-up and dialog times are printed in milliseconds, hence the factor 1e3.
    std::printf("look-ups %.2f ms (%.2f-%.2f)  bare queries %.2f ms (%.2f-%.2f)  ratio %.3f (%.3f-%.3f)\n",
                l.median * 1e3, l.low * 1e3, l.high * 1e3, b.median * 1e3, b.low * 1e3, b.high * 1e3, lr.median,
                lr.low, lr.high);
    std::printf("dialog with its rows %.1f ms (%.1f-%.1f)\n", d.median * 1e3, d.low * 1e3, d.high * 1e3);
    std::printf("add %d loops %.3f s (%.3f-%.3f)  bare transfer %.3f s (%.3f-%.3f)  ratio %.3f (%.3f-%.3f)\n", kThird,
                a.median, a.low, a.high, t.median, t.low, t.high, ar.median, ar.low, ar.high);

    // The &= does not short-circuit, so all three goals are checked and reported even after one
    // fails.
    bool pass = SBenchProcess::goalAtMost("sync_lookups_vs_bare_queries", lr.median, 2.0);
    pass &= SBenchProcess::goalAtMost("sync_dialog_ms", d.median * 1e3, 200.0);
    pass &= SBenchProcess::goalAtMost("sync_add_vs_bare_transfer", ar.median, 1.2);
    // The exit status comes from the combined verdict of the three goals.
    return SBenchProcess::exitCode(pass);
}
