/*
 * Checks the edit-menu rules as a data table. Each row sets the shown content type, single or
 * split view, the number of selected rows, the clipboard's source and the selected length. It runs
 * editMenuState on that input and compares the names of the commands it turns on with the expected
 * list, in a fixed order. Every row also makes a second check: with no current row, paste must be
 * off. QTEST_APPLESS_MAIN starts the test without an application object, so the rules are tested
 * as a plain function.
 */
#include "views/seditmenurules.h"

#include <QtTest>

// The edit commands' rules as a table: source shown, view mode, selection and
// clipboard in; the commands shown and usable out. No widgets.
class TestEditMenuRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rules_data();
    void rules();
};

namespace {
using Type = STableView::E_CONTENTTYPE;

// The commands a state offers, by short name: shown ones and usable ones alike.
QStringList offered(const stEditMenuState& state)
{
    // Collected in the table's order, so each expected list must name its commands in that same
    // order.
    QStringList names;
    // Visibility and enablement are separate flags, so export appears twice: "export shown" when
    // it is visible and "export" when it is usable.
    const std::pair<bool, const char*> all[] = {
        {state.newLoopListVisible, "new"},    {state.duplicateLoopListVisible, "duplicate"},
        {state.deleteEnabled, "delete"},      {state.copyEnabled, "copy"},
        {state.cutEnabled, "cut"},            {state.pasteEnabled, "paste"},
        {state.addToLibraryVisible, "add"},   {state.exportVisible, "export shown"},
        {state.exportEnabled, "export"},      {state.synchronizeVisible, "synchronize"},
        {state.deviceDetailsVisible, "details"}, {state.convertEnabled, "convert"},
        {state.shapeEnabled, "shape"},
    };
    // Only flags that are true add a name. A state with nothing shown or usable gives an empty
    // list.
    for (const auto& [on, name] : all) {
        if (on)
            names << QLatin1String(name);
    }
    return names;
}

QStringList words(const char* text)
{
    // The separator is a comma because names such as "export shown" contain spaces. SkipEmptyParts
    // makes "" an empty list.
    return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}
} // namespace

void TestEditMenuRules::rules_data()
{
    // Content types are stored as int in the table and turned back into the enum with Type() when
    // fetched.
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("clipboard"); // source of the clipped loops; E_CONTENT_NONE for an empty clipboard
    QTest::addColumn<QString>("length");
    QTest::addColumn<QStringList>("expected");

    const int library = STableView::E_CONTENT_LIBRARY;
    const int list = STableView::E_CONTENT_LOOPLIST;
    const int internal = STableView::E_CONTENT_DEVICE_INTERNAL;
    const int external = STableView::E_CONTENT_DEVICE_EXTERNAL;
    const int none = STableView::E_CONTENT_NONE;

    // The baseline library row. The rows after it each change one input and show what that adds or
    // drops.
    QTest::newRow("library, one loop, nothing clipped")
        << library << true << 1 << none << "00:04.000" << words("new,delete,copy,cut,add,export shown,export,convert,shape");
    QTest::newRow("library onto library is no paste")
        << library << true << 1 << library << "00:04.000" << words("new,delete,copy,cut,add,export shown,export,convert,shape");
    QTest::newRow("looplist loops onto library is no paste")
        << library << true << 1 << list << "00:04.000" << words("new,delete,copy,cut,add,export shown,export,convert,shape");
    // Only loops clipped from the pedal's internal memory can be pasted into the library. Clips
    // from the library or a LoopList leave paste off, as the two rows above show.
    QTest::newRow("pedal loops onto library paste")
        << library << true << 1 << internal << "00:04.000"
        << words("new,delete,copy,cut,paste,add,export shown,export,convert,shape");
    // A length of "00:00.000" is treated like an unknown length, so convert drops out and shape
    // stays.
    QTest::newRow("library loop without length does not convert")
        << library << true << 1 << none << "00:00.000" << words("new,delete,copy,cut,add,export shown,export,shape");
    // Levelling and fitting take any number of loops.
    QTest::newRow("library, two loops do not convert")
        << library << true << 2 << none << "" << words("new,delete,copy,cut,add,export shown,export,shape");
    // With no selection, every selection command goes. An empty clipboard also gives no current
    // row, so paste is off as well.
    QTest::newRow("library, nothing selected")
        << library << true << 0 << none << "" << words("new,add,export shown");
    QTest::newRow("looplist with library loops clipped")
        << list << true << 1 << library << "00:04.000" << words("new,duplicate,delete,copy,cut,paste,shape");
    // Internal memory gives no cut, add or export, but it does give the pedal's synchronize and
    // details commands.
    QTest::newRow("internal memory: no cut, pedal commands")
        << internal << true << 1 << library << "00:04.000" << words("new,delete,copy,paste,synchronize,details");
    // Nothing is selected, but the clipboard holds loops, so there is a current row and paste is
    // offered.
    QTest::newRow("external memory, nothing selected")
        << external << true << 0 << library << "" << words("new,paste,synchronize,details");
    // single is false here: in a split view, new and duplicate drop out while the selection
    // commands stay.
    QTest::newRow("split view: no LoopList commands")
        << list << false << 1 << none << "00:04.000" << words("delete,copy,cut,shape");
    QTest::newRow("nothing shown") << none << true << 0 << library << "" << words("new,paste");
}

void TestEditMenuRules::rules()
{
    QFETCH(int, shown);
    QFETCH(bool, single);
    QFETCH(int, selected);
    QFETCH(int, clipboard);
    QFETCH(QString, length);
    QFETCH(QStringList, expected);
    // Built fresh in each row, so no field carries over from an earlier row.
    stEditMenuInput input;
    input.shown = Type(shown);
    input.singleView = single;
    input.selectedRows = selected;
    // Paste goes where the current row is; a selection makes one.
    input.hasCurrentRow = selected > 0 || clipboard != STableView::E_CONTENT_NONE;
    // The clipboard column gives both the empty flag and the source, so the two can never
    // disagree.
    input.clipboardEmpty = clipboard == STableView::E_CONTENT_NONE;
    input.clipboardSource = Type(clipboard);
    input.selectedLength = length;
    // A QStringList compare, so an extra command, a missing one or a change in order all fail the
    // row.
    QCOMPARE(offered(editMenuState(input)), expected);

    // Without a current row nothing is pasted.
    input.hasCurrentRow = false;
    // Checked even in rows whose expected list has paste. The current row alone must be able to
    // turn it off.
    QVERIFY(!editMenuState(input).pasteEnabled);
}

QTEST_APPLESS_MAIN(TestEditMenuRules)
#include "tst_editmenurules.moc"
