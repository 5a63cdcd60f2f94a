// bench-library: a musician's library at scale in the real content view.
//
// Builds, in a throw-away home folder, a library database of 100,000 loops, every
// one analysed, 50 LoopLists of 200 slots and the 200-slot mirror of a connected
// pedal, starts the main window (off screen) on it and times what a user waits for:
//   - opening the library view (from a LoopList),
//   - one search keystroke's filter (the first screen of rows), and reading all
//     of its matches,
//   - sorting the library by name (a click on the Name header),
//   - switching to a LoopList and back to the library,
// with the application's style sheet. Next to each step its peer runs in the
// same run: the same answer (the same rows and columns, each row with its loop's
// analysis figures, in the same order) read through SQLite's C API with the best
// plan a person would write for it, that is the faster of the model's own
// statement and the same statement on a plain scan of the loops table. The order
// of a step and its peer alternates from round to round; ratios are medians of
// the per-round ratios.
//
// Ends with GOAL lines: every step, with the repaint of the table that follows it,
// under 150 ms; the step itself (without that repaint, which draws one screenful
// whatever the library's size) within 3x of its peer; the search keystroke under
// 5 ms for the first screen, under 20 ms for all its matches, and within 1.5x of
// its peer; peak memory under 300 MB. A peer that fails fails the run.

#include "core/slog.h"
#include "sbenchprocess.h"
#include "sbenchlibrary.h"
#include "sspread.h"
#include "ssandbox.h"
#include "views/slineedit.h"
#include "app/smainwindow.h"
#include "app/stoolbar.h"
#include "library/sdatabasemanager.h"
#include "library/sdeviceslotrepository.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "views/scontentview.h"
#include "views/slooplist.h"
#include "views/sresourceview.h"
#include "views/swaveformview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {
using SBenchLibrary::kSlots;
constexpr double kMaxMs = 150.0;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxSearchRatio = 1.5;
constexpr double kMaxSearchFirstMs = 5.0;
constexpr double kMaxSearchAllMs = 20.0;
constexpr double kMaxPeakMb = 300.0;

// The connected pedal's 200 slots (made after start-up, which clears device rows).
bool buildDeviceMirror()
{
    if (!SDeviceSlotRepository::createSlots(QStringLiteral("/dev/ttyACM0"), QStringLiteral("internal"),
                                            QStringLiteral("Ostino Alto HD"), kSlots))
        return false;
    QSqlQuery fill(SDatabaseManager::database());
    return fill.exec(QStringLiteral("UPDATE loops SET isvalid='true', Name='Pedal loop ' || \"Loop #\", "
                                    "Length='00:08.000' WHERE deviceid='/dev/ttyACM0' AND \"Loop #\" <= 120"));
}

// Reads `rows` rows of statement through SQLite's C API on the library's
// connection, every column of each; milliseconds, or -1 when it failed.
double cApiMs(const QByteArray& statement, int rows)
{
    const QVariant handle = SDatabaseManager::database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1.0;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.constData(), int(statement.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "the peer's SQL failed: %s\n%s\n", sqlite3_errmsg(db), statement.constData());
        sqlite3_finalize(stmt);
        return -1.0;
    }
    const int columns = sqlite3_column_count(stmt);
    int read = 0;
    int step = SQLITE_ROW;
    while (read < rows && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sqlite3_column_text(stmt, c);
        ++read;
    }
    sqlite3_finalize(stmt);
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        std::fprintf(stderr, "the peer's SQL failed: %s\n", sqlite3_errmsg(db));
        return -1.0;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The peer of a step: the same answer with the best plan, the faster of the
// model's own statement and that statement on a plain scan of the loops table,
// each row with its loop's analysis figures (a look-up by key per row) when the
// table shows them.
double peerMs(const QString& statement, int rows, bool withFigures)
{
    const QByteArray text = statement.toUtf8();
    if (!withFigures) {
        QByteArray scan = text;
        scan.replace("FROM loops ", "FROM loops NOT INDEXED ").replace("FROM \"loops\" ", "FROM \"loops\" NOT INDEXED ");
        const double a = cApiMs(text, rows);
        const double b = scan == text ? a : cApiMs(scan, rows);
        return a < 0 || b < 0 ? -1.0 : qMin(a, b);
    }
    // The figures joined into the statement itself (a subquery in FROM would let
    // SQLite drop its ORDER BY: another answer).
    QByteArray own;
    for (const QByteArray& from : {QByteArray(" FROM \"loops\" "), QByteArray(" FROM loops ")}) {
        const qsizetype at = text.indexOf(from);
        if (at >= 0) {
            own = text.left(at) + ", a.tempo, a.loudness, a.truepeak" + from +
                  "LEFT JOIN loop_analysis AS a ON a.loopid = loops.id AND a.status = 0 " + text.mid(at + from.size());
            break;
        }
    }
    if (own.isEmpty()) {
        std::fprintf(stderr, "the peer cannot read the figures with: %s\n", text.constData());
        return -1.0;
    }
    QByteArray scan = own;
    scan.replace("FROM loops ", "FROM loops NOT INDEXED ");
    const double a = cApiMs(own, rows);
    const double b = scan == own ? a : cApiMs(scan, rows);
    return a < 0 || b < 0 ? -1.0 : qMin(a, b);
}

struct Step
{
    const char* name;
    double stepMs = 0.0;  // the view's work for the step
    double paintMs = 0.0; // the repaint that follows it
    double bareMs = 0.0;  // its peer
    SSpread ratio;        // step / peer, per round
    double totalMs() const { return stepMs + paintMs; }
};
} // namespace

int main(int argc, char* argv[])
{
    const QString root = SSandbox::enter(QStringLiteral("bench-library"));
    if (root.isEmpty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    // The library code's log goes to a log in the sandbox, as the program's goes to
    // its file: the terminal gets the figures.
    SLog::installHandler();
    SLog::setLogFilePath(root + QStringLiteral("/bench-library.log"));
    QApplication app(argc, argv);
    // The background analysis writes to the library from its own connection; with
    // 100,000 loops it would write all through the run and lock the
    // peer out. The steps are timed against a library at rest.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/BackgroundAnalysis"), false);
    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    QList<Step> steps;
    double peakMb = 0.0;
    {
        // The library exists before the program starts, as it would for a musician.
        QElapsedTimer building;
        building.start();
        {
            SDatabaseManager manager;
            if (!manager.openDatabase() || !manager.createTable(SDatabaseManager::E_TABLE_LOOPS) ||
                !manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS) ||
                !SBenchLibrary::build(root + QStringLiteral("/home/Audio")) || !SBenchLibrary::analyseAll()) {
                std::fprintf(stderr, "cannot build the library\n");
                return 1;
            }
        }
        // The program logs as it always does (into its working folder).
        SMainWindow window;
        window.initialize();
        // No box from the waveform pane may stop the run.
        window.waveformView()->setNotifier([](QWidget*, const QString&) {});
        if (!buildDeviceMirror()) {
            std::fprintf(stderr, "cannot mirror the pedal\n");
            return 1;
        }
        std::printf("library: %d loops, %d LoopLists of %d slots, a %d-slot pedal, built in %.1f s\n",
                    SBenchLibrary::loops(), SBenchLibrary::loopLists(), kSlots, kSlots,
                    double(building.elapsed()) / 1000.0);
        window.show();

        SContentView* content = SContentView::instance();
        STableView* view = content->view(SContentView::E_PANE_UPPER);
        SSqlTableModel* model = content->model(SContentView::E_PANE_UPPER);
        QHeaderView* header = view->horizontalHeader();
        // The resource view lists the LoopLists after the window's first paint.
        SLoopList* loopList = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (SLoopList* each : window.resourceDock()->findChildren<SLoopList*>()) {
                    if (!each->isLibrary() && each->id() == SBenchLibrary::loopLists() / 2)
                        loopList = each;
                }
                return loopList != nullptr;
            },
            60000);
        if (!loopList) {
            std::fprintf(stderr, "LoopList %d not shown by the resource view\n", SBenchLibrary::loopLists() / 2);
            return 1;
        }
        SLineEdit* search = window.toolbar()->searchField();
        const int nameColumn = model->fieldIndex(QStringLiteral("Name"));
        // The peer reads the analysis figures only when the table shows one.
        const auto figuresShown = [&] {
            for (int figure = 0; figure < SAnalysisRepository::E_FIGURE_COUNT; ++figure) {
                const int column = model->figureColumn(SAnalysisRepository::E_FIGURE(figure));
                if (column >= 0 && !view->isColumnHidden(column))
                    return true;
            }
            return false;
        };
        std::printf("the table shows the analysis figures: %s (the peer reads them likewise)\n",
                    figuresShown() ? "yes" : "no");

        // One user step, then the repaint of the table as the user then sees it,
        // and its peer reading the rows the model holds afterwards; the order of
        // the two alternates from round to round (the statement is the one the
        // model ran for the step in the first round).
        struct Timing
        {
            QList<double> step, paint, bare;
            QString statement;
            int rows = 0;
        };
        bool peersRan = true;
        int round = 0;
        auto timed = [&](Timing& timing, const std::function<void()>& action,
                         const std::function<void()>& more = {}) {
            const auto runPeer = [&] {
                const double ms = peerMs(timing.statement, timing.rows, figuresShown());
                peersRan &= ms >= 0;
                timing.bare << ms;
            };
            const bool peerFirst = round % 2 == 1 && !timing.statement.isEmpty();
            if (peerFirst)
                runPeer();
            QElapsedTimer timer;
            timer.start();
            action();
            if (more)
                more();
            const double stepMs = double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            view->viewport()->repaint();
            timing.step << stepMs;
            timing.paint << double(timer.nsecsElapsed()) / 1e6;
            if (timing.statement.isEmpty()) {
                timing.statement = model->lastStatement();
                timing.rows = int(model->rowCount());
            }
            if (!peerFirst)
                runPeer();
        };
        const auto fetchAll = [&] {
            while (model->canFetchMore())
                model->fetchMore();
        };

        Timing open, keystroke, allMatches, sort, toList, back;
        int matches = 0;
        const int rounds = SBenchProcess::size(9, 1);
        for (round = 0; round < rounds && peersRan; ++round) {
            // Opening the library view, coming from a LoopList.
            content->onSelectedLoopList(loopList);
            view->viewport()->repaint();
            timed(open, [&] { content->onSelectedLibrary(); });

            // One keystroke in the search field: a selective filter on 100,000 loops,
            // the first screen of rows.
            search->setText(QStringLiteral("Drone "));
            timed(keystroke, [&] { QTest::keyClick(search, Qt::Key_7); });
            // The same keystroke, then every match read.
            search->setText(QStringLiteral("Drone "));
            content->onSearchTextEdited(search->text());
            timed(allMatches, [&] { QTest::keyClick(search, Qt::Key_7); }, fetchAll);
            matches = int(model->rowCount());
            search->setText(QString());
            content->onSearchTextEdited(QString());

            // A click on the Name header turns the order round (a selected loop stays selected).
            const QPoint onName(header->sectionViewportPosition(nameColumn) + 5, 5);
            timed(sort, [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onName); });

            // To a LoopList and back.
            timed(toList, [&] { content->onSelectedLoopList(loopList); });
            timed(back, [&] { content->onSelectedLibrary(); });
        }
        if (!peersRan) {
            std::fprintf(stderr, "a peer's query failed\n");
            return 1;
        }
        auto step = [](const char* name, const Timing& timing) {
            return Step {name, SSpread::of(timing.step).median, SSpread::of(timing.paint).median,
                         SSpread::of(timing.bare).median, SSpread::ofRatios(timing.step, timing.bare)};
        };
        steps << step("open_library", open) << step("search_keystroke", keystroke)
              << step("search_all_matches", allMatches) << step("sort_by_name", sort);
        // Both ways of the switch, the ratio per round of their sums.
        Step both = step("switch_looplist_and_back", toList);
        const Step returning = step("", back);
        both.stepMs += returning.stepMs;
        both.paintMs += returning.paintMs;
        both.bareMs += returning.bareMs;
        QList<double> stepSums, bareSums;
        for (qsizetype i = 0; i < toList.step.size(); ++i) {
            stepSums << toList.step.at(i) + back.step.at(i);
            bareSums << toList.bare.at(i) + back.bare.at(i);
        }
        both.ratio = SSpread::ofRatios(stepSums, bareSums);
        steps << both;
        std::printf("search \"Drone 7\": %d matches; %d rounds, load average %s\n", matches, rounds,
                    qPrintable(SBenchProcess::loadAverage()));
        std::printf("rows fetched by the library view: %d of %d\n", int(model->rowCount()), SBenchLibrary::loops());
        peakMb = SBenchProcess::statusMb("VmHWM:");
        window.close();
    }

    std::printf("%-26s %9s %9s %9s %9s %18s\n", "step", "view ms", "paint ms", "total ms", "peer ms",
                "ratio (per round)");
    for (const Step& step : steps)
        std::printf("%-26s %9.2f %9.2f %9.2f %9.2f %7.2f (%.2f-%.2f)\n", step.name, step.stepMs, step.paintMs,
                    step.totalMs(), step.bareMs, step.ratio.median, step.ratio.low, step.ratio.high);
    std::printf("peak memory: %.1f MB\n", peakMb);
    bool pass = true;
    for (const Step& step : steps) {
        const QByteArray name(step.name);
        const bool searching = name.startsWith("search_");
        pass &= SBenchProcess::goalAtMost((name + "_ms").constData(), step.totalMs(), kMaxMs);
        pass &= SBenchProcess::goalAtMost((name + "_vs_sqlite").constData(), step.ratio.median,
                                          searching ? kMaxSearchRatio : kMaxRatio);
    }
    pass &= SBenchProcess::goalAtMost("search_first_screen_ms", steps.at(1).stepMs, kMaxSearchFirstMs);
    pass &= SBenchProcess::goalAtMost("search_all_matches_view_ms", steps.at(2).stepMs, kMaxSearchAllMs);
    pass &= SBenchProcess::goal("peak_memory_mb", peakMb, kMaxPeakMb, peakMb > 0 && peakMb <= kMaxPeakMb);
    QDir(root).removeRecursively();
    return SBenchProcess::exitCode(pass);
}
