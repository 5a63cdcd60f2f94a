// bench-sync-plan: what synchronisation offers for two full pedal memories
// (2 x 200 slots) against a library of 100,000 loops, every one with its
// identifiers and the checksum of its samples.
//
// Each memory holds 50 loops the library has (same guidpatch), 50 other
// versions of library loops (same guidoriginal), 50 loops with identifiers of
// their own whose samples a library loop has, and 50 new loops. The pedal loops'
// checksums are taken as known (reading their audio is a transfer, measured by
// bench-sync's Add to Library). Each round times, alternately, the plan as the
// window and the command line build it (SSyncTable, both memories) and its bare
// peer: the same look-ups through SQLite's own API, prepared once, one indexed
// query per identifier or checksum and no more (a loop found by its guidpatch is
// not looked up again). Medians of the pairs' ratios with their range, CPU time.
//
// GOAL line: the plan within 1.5x the bare look-ups.

#include "sbenchprocess.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "sbenchlibrary.h"
#include "ssandbox.h"
#include "sspread.h"
#include "sync/ssynctable.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>

#include <cstdio>
#include <ctime>

namespace {
constexpr int kSlots = 200;
constexpr int kQuarter = kSlots / 4;
constexpr double kMaxRatio = 1.5;

double cpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1000.0;
}

// The checksum the bench gives library row id.
qint64 checksumOf(int id)
{
    return qint64(quint64(id) * 0x9E3779B97F4A7C15ull >> 1);
}

// One memory: slots 1-50 in the library, 51-100 other versions, 101-150 the
// library's samples under identifiers of their own, 151-200 new.
stDeviceData memory(bool internal, QHash<QString, qint64>& checksums)
{
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");
    device.isInternal = internal;
    const QString side = internal ? QStringLiteral("int") : QStringLiteral("ext");
    for (int slot = 1; slot <= kSlots; ++slot) {
        // Distinct library loops for every slot of both memories, in a library of any size.
        const int loops = SBenchLibrary::loops();
        const int libraryLoop = ((internal ? 0 : loops / 2) + slot * 97) % loops; // library rows are numbered from 1
        stLoop loop;
        loop.name = QStringLiteral("%1 %2").arg(side).arg(slot);
        loop.loopNumber = quint32(slot);
        loop.filePath = QStringLiteral("/mnt/loops/%1/%2").arg(side).arg(slot);
        if (slot <= kQuarter) {
            loop.patchId = QStringLiteral("patch-%1").arg(libraryLoop);
            loop.originId = QStringLiteral("origin-%1").arg(libraryLoop);
        } else if (slot <= 2 * kQuarter) {
            loop.patchId = QStringLiteral("pedal-%1").arg(libraryLoop);
            loop.originId = QStringLiteral("origin-%1").arg(libraryLoop);
        } else {
            loop.patchId = QStringLiteral("pushed-%1-%2").arg(side).arg(slot);
            loop.originId = loop.patchId;
            // The library's row ids start at 1 with the loop numbered 0.
            checksums.insert(loop.filePath, slot <= 3 * kQuarter ? checksumOf(libraryLoop + 1) : -1 - slot);
        }
        device.loops << loop;
    }
    return device;
}

struct Statement
{
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The bare look-ups: how many loops need a row (not in the library) and how many of those the library has by samples.
bool bare(sqlite3* db, const QList<const stDeviceData*>& memories, const QHash<QString, qint64>& checksums,
          int& rows, int& sameAudio)
{
    Statement byPatch, byOrigin, byChecksum, any;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM loops WHERE guidpatch=? AND inlibrary='true' LIMIT 1", -1,
                           &byPatch.stmt, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT min(id) FROM loops WHERE guidoriginal=? AND inlibrary='true'", -1,
                           &byOrigin.stmt, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT id, Name FROM loops WHERE filechecksum=? AND inlibrary='true' ORDER BY id LIMIT 1",
                           -1, &byChecksum.stmt, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT 1 FROM loops WHERE filechecksum IS NOT NULL AND inlibrary='true' LIMIT 1", -1,
                           &any.stmt, nullptr) != SQLITE_OK)
        return false;
    rows = 0;
    sameAudio = 0;
    if (sqlite3_step(any.stmt) != SQLITE_ROW)
        return false;
    const auto bindText = [](sqlite3_stmt* stmt, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    for (const stDeviceData* device : memories) {
        for (const stLoop& loop : device->loops) {
            bindText(byPatch.stmt, loop.patchId);
            const bool same = sqlite3_step(byPatch.stmt) == SQLITE_ROW;
            sqlite3_reset(byPatch.stmt);
            if (same)
                continue;
            ++rows;
            bindText(byOrigin.stmt, loop.originId);
            const bool other = sqlite3_step(byOrigin.stmt) == SQLITE_ROW && sqlite3_column_type(byOrigin.stmt, 0) != SQLITE_NULL;
            sqlite3_reset(byOrigin.stmt);
            if (other)
                continue;
            sqlite3_bind_int64(byChecksum.stmt, 1, checksums.value(loop.filePath));
            if (sqlite3_step(byChecksum.stmt) == SQLITE_ROW && sqlite3_column_bytes(byChecksum.stmt, 1) >= 0)
                ++sameAudio;
            sqlite3_reset(byChecksum.stmt);
        }
    }
    return true;
}

int sameAudioRows(const SSyncTable& table)
{
    int count = 0;
    for (const SSyncTable::stRow& row : table.rows())
        count += row.state == SSyncTable::E_STATE_SAME_AUDIO ? 1 : 0;
    return count;
}
} // namespace

int main(int argc, char** argv)
{
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-sync-plan"));
    if (sandbox.isEmpty())
        return 1;
    QCoreApplication app(argc, argv);
    SLog::installHandler();
    SLog::setLogFilePath(sandbox + QStringLiteral("/ui.log"));

    SDatabaseManager manager;
    if (!manager.openDatabase() || !manager.createTable(SDatabaseManager::E_TABLE_LOOPS) ||
        !manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS)) {
        std::fprintf(stderr, "cannot make the library\n");
        return 1;
    }
    SDatabaseManager::setInstance(&manager);
    if (!SBenchLibrary::build(sandbox + QStringLiteral("/audio"))) {
        std::fprintf(stderr, "cannot fill the library\n");
        return 1;
    }
    {
        // Every library loop with the checksum of its samples, as imports now keep it.
        QSqlQuery query(SDatabaseManager::database());
        query.prepare(QStringLiteral("UPDATE loops SET filechecksum=? WHERE id=?"));
        SDatabaseManager::database().transaction();
        for (int id = 1; id <= SBenchLibrary::loops(); ++id) {
            query.bindValue(0, checksumOf(id));
            query.bindValue(1, id);
            query.exec();
        }
        SDatabaseManager::database().commit();
    }
    // The library as the program opens it: with its indexes.
    manager.closeDatabase();
    if (!manager.openDatabase()) {
        std::fprintf(stderr, "cannot open the library again\n");
        return 1;
    }
    const QVariant handle = SDatabaseManager::database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return 1;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());

    QHash<QString, qint64> checksums;
    const stDeviceData internal = memory(true, checksums);
    const stDeviceData external = memory(false, checksums);
    const SSyncTable::AudioChecksum checksum = [&checksums](const stLoop& loop, qint64& sum) {
        sum = checksums.value(loop.filePath);
        return checksums.contains(loop.filePath);
    };

    QList<double> plans, bares, ratios;
    const int rounds = SBenchProcess::size(15, 3);
    for (int round = 0; round < rounds; ++round) {
        // Alternated: which of the two runs first changes every round.
        double planCpu = 0, bareCpu = 0;
        int rows = 0, sameAudio = 0;
        SSyncTable in, ex;
        for (int half = 0; half < 2; ++half) {
            const bool planFirst = round % 2 == 0;
            if ((half == 0) == planFirst) {
                const double start = cpuMicroseconds();
                if (!in.build(&internal, true, checksum) || !ex.build(&external, false, checksum))
                    return 1;
                planCpu = cpuMicroseconds() - start;
            } else {
                const double start = cpuMicroseconds();
                if (!bare(db, {&internal, &external}, checksums, rows, sameAudio))
                    return 1;
                bareCpu = cpuMicroseconds() - start;
            }
        }
        const int planRows = in.count() + ex.count();
        const int planSame = sameAudioRows(in) + sameAudioRows(ex);
        if (planRows != 6 * kQuarter || rows != planRows || planSame != 2 * kQuarter || sameAudio != planSame) {
            std::fprintf(stderr, "unexpected plan: %d rows (bare %d), %d by samples (bare %d)\n", planRows, rows,
                         planSame, sameAudio);
            return 1;
        }
        plans << planCpu / 1000.0;
        bares << bareCpu / 1000.0;
        ratios << planCpu / bareCpu;
    }
    const SSpread p = SSpread::of(plans), b = SSpread::of(bares), r = SSpread::of(ratios);
    std::printf("library: %d loops with checksums; pedal: 2 x %d slots (%d rows offered, %d by samples)\n",
                SBenchLibrary::loops(), kSlots, 6 * kQuarter, 2 * kQuarter);
    std::printf("plan          %8.2f ms CPU (%.2f .. %.2f)\n", p.median, p.low, p.high);
    std::printf("bare look-ups %8.2f ms CPU (%.2f .. %.2f)\n", b.median, b.low, b.high);
    std::printf("plan / bare   %8.2f (%.2f .. %.2f), %d alternated pairs\n", r.median, r.low, r.high, r.count);
    std::printf("load average  %s\n", qPrintable(SBenchProcess::loadAverage()));
    const bool pass = SBenchProcess::goalAtMost("sync-plan-vs-bare-lookups", r.median, kMaxRatio);
    QDir(sandbox).removeRecursively();
    return pass ? 0 : 1;
}
