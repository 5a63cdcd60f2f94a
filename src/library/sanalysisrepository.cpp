#include "library/sanalysisrepository.h"

#include "library/sdbtransaction.h"

#include "core/slog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

const QString SAnalysisRepository::kTable = QStringLiteral("loop_analysis");

namespace {

bool run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

QVariant orNull(double value)
{
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double fromColumn(const QVariant& value)
{
    return value.isNull() ? NAN : value.toDouble();
}

const char* const kColumns = "loopid, filesize, filemodified, status, tempo, tempoconfidence, loudness, "
                             "loudnessrange, samplepeak, truepeak, fingerprint, tempowritten";

SAnalysisRow rowOf(const QSqlQuery& query)
{
    SAnalysisRow row;
    row.loopId = query.value(0).toInt();
    row.fileSize = query.value(1).toLongLong();
    row.fileModifiedMs = query.value(2).toLongLong();
    row.status = query.value(3).toInt();
    row.tempo = fromColumn(query.value(4));
    row.tempoConfidence = fromColumn(query.value(5));
    row.loudnessLufs = fromColumn(query.value(6));
    row.loudnessRangeLu = fromColumn(query.value(7));
    row.samplePeakDb = fromColumn(query.value(8));
    row.truePeakDb = fromColumn(query.value(9));
    row.fingerprint = query.value(10).toByteArray();
    row.tempoWritten = query.value(11).toLongLong();
    return row;
}

} // namespace

bool SAnalysisRepository::ensureTable(QSqlDatabase db)
{
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS loop_analysis (loopid INTEGER PRIMARY KEY, filesize INTEGER NOT NULL, "
        "filemodified INTEGER NOT NULL, status INTEGER NOT NULL, tempo REAL, tempoconfidence REAL, loudness REAL, "
        "loudnessrange REAL, samplepeak REAL, truepeak REAL, fingerprint BLOB, tempowritten INTEGER NOT NULL "
        "DEFAULT 0)"));
    return run(query);
}

bool SAnalysisRepository::store(const SAnalysisRow& row, QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO loop_analysis (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(row.loopId);
    query.addBindValue(row.fileSize);
    query.addBindValue(row.fileModifiedMs);
    query.addBindValue(row.status);
    query.addBindValue(orNull(row.tempo));
    query.addBindValue(orNull(row.tempoConfidence));
    query.addBindValue(orNull(row.loudnessLufs));
    query.addBindValue(orNull(row.loudnessRangeLu));
    query.addBindValue(orNull(row.samplePeakDb));
    query.addBindValue(orNull(row.truePeakDb));
    query.addBindValue(row.fingerprint.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.fingerprint));
    query.addBindValue(row.tempoWritten);
    return run(query);
}

QHash<int, SAnalysisRow> SAnalysisRepository::all(QSqlDatabase db)
{
    QHash<int, SAnalysisRow> rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM loop_analysis").arg(QLatin1String(kColumns)));
    if (!run(query))
        return rows;
    while (query.next()) {
        const SAnalysisRow row = rowOf(query);
        rows.insert(row.loopId, row);
    }
    return rows;
}

bool SAnalysisRepository::find(int loopId, SAnalysisRow& row, QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM loop_analysis WHERE loopid = ?").arg(QLatin1String(kColumns)));
    query.addBindValue(loopId);
    if (!run(query) || !query.next())
        return false;
    row = rowOf(query);
    return true;
}

namespace {
const char* const kFigureColumns[SAnalysisRepository::E_FIGURE_COUNT] = {"tempo", "loudness", "truepeak"};
} // namespace

QHash<int, SAnalysisRepository::stFigures> SAnalysisRepository::figures(QSqlDatabase db)
{
    QHash<int, stFigures> figures;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT loopid, tempo, loudness, truepeak FROM loop_analysis WHERE status = %1")
                      .arg(int(SAnalysisRow::E_DONE)));
    if (!run(query))
        return figures;
    while (query.next()) {
        stFigures row;
        for (int i = 0; i < E_FIGURE_COUNT; ++i) {
            const QVariant value = query.value(i + 1);
            row.values[i] = value.isNull() ? NAN : value.toDouble();
        }
        figures.insert(query.value(0).toInt(), row);
    }
    return figures;
}

QString SAnalysisRepository::orderTerm(E_FIGURE figure, bool descending)
{
    if (figure < 0 || figure >= E_FIGURE_COUNT)
        return QString();
    const QString value = QStringLiteral("(SELECT %1 FROM loop_analysis WHERE loop_analysis.loopid = loops.id "
                                         "AND loop_analysis.status = %2)")
                              .arg(QLatin1String(kFigureColumns[figure]))
                              .arg(int(SAnalysisRow::E_DONE));
    return QStringLiteral("%1 IS NULL, %1 %2").arg(value, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
}

int SAnalysisRepository::removeOrphans(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "DELETE FROM loop_analysis WHERE loopid NOT IN (SELECT id FROM loops WHERE inlibrary = 'true')"));
    if (!run(query))
        return -1;
    return query.numRowsAffected();
}

QList<SAnalysisRepository::stLoop> SAnalysisRepository::libraryLoops(QSqlDatabase db)
{
    QList<stLoop> loops;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, filepath, Name, bpMinute FROM loops WHERE inlibrary = 'true' ORDER BY id"));
    if (!run(query))
        return loops;
    while (query.next())
        loops.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toLongLong()});
    return loops;
}

bool SAnalysisRepository::writeDetectedTempo(int loopId, qint64 expectedBpm, qint64 detectedBpm, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "UPDATE loops SET bpMinute = ? WHERE id = ? AND inlibrary = 'true' AND bpMinute = ?"));
    query.addBindValue(detectedBpm);
    query.addBindValue(loopId);
    query.addBindValue(expectedBpm);
    if (!run(query) || query.numRowsAffected() != 1)
        return false;
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = ? WHERE loopid = ?"));
    mark.addBindValue(detectedBpm);
    mark.addBindValue(loopId);
    if (!run(mark) || mark.numRowsAffected() != 1)
        return false;
    return transaction.commit();
}

bool SAnalysisRepository::restoreTempo(int loopId, qint64 writtenBpm, qint64 previousBpm, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE loops SET bpMinute = ? WHERE id = ? AND bpMinute = ?"));
    query.addBindValue(previousBpm);
    query.addBindValue(loopId);
    query.addBindValue(writtenBpm);
    if (!run(query) || query.numRowsAffected() != 1)
        return false;
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = 0 WHERE loopid = ?"));
    mark.addBindValue(loopId);
    if (!run(mark))
        return false;
    return transaction.commit();
}

bool SAnalysisRepository::applyTempoChanges(const QList<stTempoChange>& changes, bool forward, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    for (const stTempoChange& change : changes) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE loops SET bpMinute = ? WHERE id = ? AND bpMinute = ?"));
        query.addBindValue(forward ? change.to : change.from);
        query.addBindValue(change.loopId);
        query.addBindValue(forward ? change.from : change.to);
        if (!run(query) || query.numRowsAffected() != 1)
            return false;
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = ? WHERE loopid = ?"));
        mark.addBindValue(forward ? change.to : 0);
        mark.addBindValue(change.loopId);
        if (!run(mark))
            return false;
    }
    return transaction.commit();
}
