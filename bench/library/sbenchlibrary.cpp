/*
 * Builds a large benchmark library in the open database and can then give it finished analysis
 * figures. build first writes kFiles short WAV files into the folder. Inside one transaction it
 * then inserts loops() library rows, whose values come from a fixed-seed generator and whose file
 * paths reuse those files in turn. It then adds loopLists() LoopLists, each holding kSlots slots
 * with the odd ones copied from library rows. analyseAll needs the library rows to exist, so it
 * runs after build.
 */
#include "sbenchlibrary.h"

#include "audio/splainwavwriter.h"
#include "library/sdatabasemanager.h"
#include "sbenchprocess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <vector>

namespace SBenchLibrary {

namespace {

// Library rows share these files by index modulo kFiles, so 100,000 rows point at 1,000 files,
// each used 100 times.
constexpr int kFiles = 1000;

// Prints the driver's error and returns false, so callers can stop at the first failing statement.
bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    std::fprintf(stderr, "SQL failed: %s\n", qUtf8Printable(query.lastError().text()));
    return false;
}

} // namespace

int loops()
{
    return SBenchProcess::size(100000, 2000);
}

int loopLists()
{
    return SBenchProcess::size(50, 4);
}

// 100,000 library loops whose audio files lie in a folder of 1,000 files, and
// 50 LoopLists with every other slot filled from the library.
bool build(const QString& folder)
{
    // The table sizes (16, 16, 8, 8) match the bounded(16) and bounded(8) calls below, so a
    // table's length and its bound must change together.
    static const char* const adjectives[] = {"Slow", "Fast", "Dark", "Bright", "Deep", "Dry", "Warm", "Wide",
                                             "Tight", "Loose", "Heavy", "Soft", "Hard", "Lazy", "Funky", "Clean"};
    static const char* const nouns[] = {"Groove", "Riff", "Pad", "Shuffle", "Beat", "Swell", "Chord", "Walk",
                                        "Pulse", "Strum", "Drone", "Lick", "Vamp", "Break", "Fill", "Ostinato"};
    static const char* const artists[] = {"Mara Voss", "Ike Tanaka", "The Spools", "DJ Patch", "Lina Ortmann",
                                          "Unit 7", "K. Reyes", "Jon Fell"};
    static const char* const genres[] = {"Rock", "Blues", "Funk", "Jazz", "Latin", "Metal", "Pop", "Techno"};

    QDir().mkpath(folder);
    // Each file a quarter of a second of quiet tone: readable audio, as a
    // musician's would be (an unreadable first row would have the window say so
    // at start), and small enough that the folder costs little to write.
    constexpr int kRate = 22050;
    // 22050 / 4 truncates to 5512 samples of a 220 Hz sine at amplitude 0.25.
    std::vector<float> samples(kRate / 4);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = float(0.25 * std::sin(2.0 * M_PI * 220.0 * double(k) / kRate));
    const float* planes[] = {samples.data()};
    for (int i = 0; i < kFiles; ++i) {
        // The name is zero-padded to four digits, so i = 7 gives take_0007.wav. The path is
        // rebuilt with the same pattern for each row below, and the two must match.
        SPlainWavWriter file(folder + QStringLiteral("/take_%1.wav").arg(i, 4, 10, QLatin1Char('0')), 1, kRate, 16);
        if (!file.open() || !file.write(planes, int(samples.size())) || !file.commit()) {
            std::fprintf(stderr, "cannot write a sample file: %s\n", qUtf8Printable(file.errorString()));
            return false;
        }
    }

    QSqlDatabase db = SDatabaseManager::database();
    // Every row of loops and LoopLists goes in under this one transaction, which is committed only
    // at the end.
    if (!db.transaction())
        return false;
    QSqlQuery insert(db);
    const bool prepared = insert.prepare(QStringLiteral(
        "INSERT INTO loops (isvalid, inlibrary, Name, Length, Rating, Description, Artist, Genre, Tags, bpMeasure, "
        "bpMinute, isReversed, isLoop, guidoriginal, guidpatch, guidphrase, filepath) VALUES ('true', 'true', ?, ?, "
        "?, ?, ?, ?, ?, 4, ?, 'false', 'true', ?, ?, ?, ?)"));
    if (!prepared) {
        std::fprintf(stderr, "SQL failed: %s\n", qUtf8Printable(insert.lastError().text()));
        return false;
    }
    // The fixed seed makes each build produce the same values. The order of the bounded() calls
    // decides which value each field gets, so adding a call shifts every later field.
    QRandomGenerator random(2024);
    for (int i = 0, count = loops(); i < count; ++i) {
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QLatin1String(adjectives[random.bounded(16)]),
                                      QLatin1String(nouns[random.bounded(16)]))
                                 .arg(random.bounded(1000));
        // ms lies in 2000..61999, and Length is formatted mm:ss.mmm, so 61999 gives "01:01.999".
        const int ms = 2000 + int(random.bounded(60000));
        insert.addBindValue(name);
        insert.addBindValue(QStringLiteral("%1:%2.%3")
                                .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                                .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                                .arg(ms % 1000, 3, 10, QLatin1Char('0')));
        insert.addBindValue(int(random.bounded(6)));
        // bounded(4, 33) excludes 33, so bar counts run from 4 to 32.
        insert.addBindValue(QStringLiteral("Take %1, %2 bars").arg(i).arg(random.bounded(4, 33)));
        insert.addBindValue(QLatin1String(artists[random.bounded(8)]));
        insert.addBindValue(QLatin1String(genres[random.bounded(8)]));
        insert.addBindValue(QStringLiteral("session%1").arg(random.bounded(200)));
        // bpMinute lies in 60..179.
        insert.addBindValue(60 + int(random.bounded(120)));
        insert.addBindValue(QStringLiteral("origin-%1").arg(i));
        insert.addBindValue(QStringLiteral("patch-%1").arg(i));
        insert.addBindValue(QStringLiteral("phrase-%1").arg(i));
        // Loop 1234 points at take_0234.wav.
        insert.addBindValue(folder + QStringLiteral("/take_%1.wav").arg(i % kFiles, 4, 10, QLatin1Char('0')));
        if (!exec(insert))
            return false;
    }

    // List ids run from 1 to loopLists(); each list's slots carry its id as looplistid.
    for (int list = 1; list <= loopLists(); ++list) {
        QSqlQuery row(db);
        if (!row.prepare(QStringLiteral("INSERT INTO looplists (id, color, name) VALUES (?, ?, ?)"))) {
            std::fprintf(stderr, "SQL failed: %s\n", qUtf8Printable(row.lastError().text()));
            return false;
        }
        row.addBindValue(list);
        row.addBindValue(list % 7);
        row.addBindValue(QStringLiteral("Set %1").arg(list));
        if (!exec(row))
            return false;
        // 200 empty slots, then every other one filled with a library loop.
        QSqlQuery slots(db);
        // The recursive CTE yields n = 1..kSlots, giving placeholder rows that are invalid,
        // outside the library and numbered by "Loop #". The UPDATE then fills the odd slots from
        // the library row whose id is the offset plus the slot number. The offset is (list * 1000)
        // mod (loops() - kSlots), so list 3 of 100,000 loops gives 3000, and slot 5 copies id
        // 3005. qMax avoids a zero modulus when loops() is at most kSlots.
        if (!slots.exec(QStringLiteral("INSERT INTO loops (looplistid, isvalid, inlibrary, \"Loop #\", Rating) "
                                       "WITH RECURSIVE slot(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM slot WHERE "
                                       "n < %1) SELECT %2, 'false', 'false', n, 0 FROM slot")
                            .arg(kSlots)
                            .arg(list)) ||
            !slots.exec(QStringLiteral("UPDATE loops SET isvalid='true', (Name, Length, Rating, Description, Artist, "
                                       "Genre, Tags, filepath) = (SELECT Name, Length, Rating, Description, Artist, "
                                       "Genre, Tags, filepath FROM loops AS l WHERE l.id = %1 + loops.\"Loop #\") "
                                       "WHERE looplistid=%2 AND (\"Loop #\" % 2) = 1")
                            .arg((list * 1000) % qMax(1, loops() - kSlots))
                            .arg(list))) {
            std::fprintf(stderr, "SQL failed: %s\n", qUtf8Printable(slots.lastError().text()));
            return false;
        }
    }
    // The commit's result is build's result.
    return db.commit();
}

bool analyseAll()
{
    QSqlQuery fill(SDatabaseManager::database());
    // All figures derive from the id. For id 10, tempo is 60 + 70 % 120 + 0.25 = 130.25 and
    // loudness is -30 + 130 % 25 + 0.5 = -24.5. Only rows with inlibrary 'true' are covered, which
    // leaves out the LoopList slots.
    if (!fill.exec(QStringLiteral(
            "INSERT OR REPLACE INTO loop_analysis (loopid, filesize, filemodified, status, tempo, tempoconfidence, "
            "loudness, loudnessrange, samplepeak, truepeak, fingerprint, tempowritten, seconds) SELECT id, 1000 + id, "
            "1700000000000 + id, 0, 60 + (id * 7) % 120 + 0.25, 0.8, -30 + (id * 13) % 25 + 0.5, 6.5, "
            "-(id % 12) - 0.5, -(id % 12) - 0.25, zeroblob(64), 0, 2 + id % 60 FROM loops WHERE inlibrary = 'true'"))) {
        std::fprintf(stderr, "SQL failed: %s\n", qUtf8Printable(fill.lastError().text()));
        return false;
    }
    return true;
}

} // namespace SBenchLibrary
