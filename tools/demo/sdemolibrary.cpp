#include "sdemolibrary.h"

#include "library/sdatabasemanager.h"
#include "library/slooplistrepository.h"
#include "library/slooprepository.h"
#include "sdemoloops.h"
#include "sync/sloopimporter.h"

#include <QDir>
#include <QSqlDatabase>

namespace {
struct LibraryGroove
{
    const char* name;
    const char* genre;
    int style;
    double bpm;
    int bars;
};

const LibraryGroove kGrooves[] = {
    {"Practice Funk", "Funk", 0, 100.0, 2},
    {"Shuffle Warm-up", "Blues", 1, 84.0, 2},
    {"Straight Eights", "Rock", 2, 110.0, 2},
    {"Club Pulse", "Electronic", 3, 126.0, 2},
    {"Ambient Bed", "Ambient", 4, 70.0, 2},
};
} // namespace

QString SDemoLibrary::loopListName()
{
    return QStringLiteral("Demo Set");
}

bool SDemoLibrary::populate(const QString& folder)
{
    SDatabaseManager manager;
    if (!manager.openDatabase() || !manager.isUsable())
        return false;
    SDatabaseManager::setInstance(&manager);
    const auto done = [](bool ok) {
        SDatabaseManager::setInstance(nullptr);
        return ok;
    };
    // A new library gets its tables as the program makes them.
    if (!manager.createMissingTables())
        return done(false);
    // Only a library the demo has not filled before is filled: what a user did in the demo stays.
    QList<SLoopListRepository::Entry> lists;
    if (!SLoopListRepository::all(lists))
        return done(false);
    const QString firstFile =
        QDir(folder).filePath(QString::fromLatin1(kGrooves[0].name) + QStringLiteral(".wav"));
    if (!lists.isEmpty() || SLoopRepository::libraryRowForFile(firstFile) > 0)
        return done(true);

    if (!QDir().mkpath(folder))
        return done(false);
    QList<QSqlRecord> records;
    for (const LibraryGroove& groove : kGrooves) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(groove.name) + QStringLiteral(".wav"));
        if (!SDemoLoops::writeGroove(path, groove.style, groove.bpm, groove.bars))
            return done(false);
        const double seconds = groove.bars * 4 * 60.0 / groove.bpm;
        QSqlRecord record = SLoopImporter::recordFor(path, seconds, SLoopImporter::E_ORIGIN_DROP);
        record.setValue(QStringLiteral("Name"), QString::fromLatin1(groove.name));
        record.setValue(QStringLiteral("Genre"), QString::fromLatin1(groove.genre));
        record.setValue(QStringLiteral("Artist"), QStringLiteral("Demo Band"));
        records << record;
    }
    if (!SLoopRepository::insert(records))
        return done(false);
    // The LoopList holds copies of the first three, in its first slots.
    QList<QSqlRecord> slots;
    for (int i = 0; i < 3 && i < records.size(); ++i) {
        // A slot of its own, holding the loop: not the library row itself.
        QSqlRecord slot = records.at(i);
        slot.remove(slot.indexOf(QStringLiteral("id")));
        slot.setValue(QStringLiteral("Loop #"), i + 1);
        slot.setValue(QStringLiteral("isvalid"), QStringLiteral("true"));
        slot.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
        slots << slot;
    }
    int id = -1;
    return done(SLoopListRepository::create(0, loopListName(), slots, id));
}
