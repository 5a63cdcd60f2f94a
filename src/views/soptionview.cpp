/*
 * The Options dock shows one loop's playback options and turns each user change into an edit.
 * updateUIComponents resets every control through clear and then, for a loop with nonzero length,
 * copies the record and fills the controls in showLoop with signals blocked, so filling never
 * looks like a user edit. Each control's handler compares the new value with the one last shown
 * and calls edit. For pedal loops, edit writes through SDeviceOptionWriter at once. For library
 * and LoopList loops, it wraps the change in an SOptionViewCommand run as an undo step whose run
 * calls reloadRow. arrange rebuilds the layout when the dock moves between right and bottom.
 */
#include "views/soptionview.h"
#include "library/slooprecord.h"

#include "core/slog.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/slooprepository.h"
#include "sync/sdeviceoptionwriter.h"
#include "sync/sloopmapper.h"
#include "views/sdockwindowtitlebar.h"
#include "views/soptionviewcommand.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include <cmath>

namespace {
// Bounds of the native tempo; typed values outside them are clamped to them and the user is told.
constexpr double kMinTempo = 40.0;
constexpr double kMaxTempo = 240.0;

// Up to six significant digits with trailing zeros dropped, so 120.0 shows as "120" and 99.5 as
// "99.5"; nativeTempoChanged compares these texts to spot a real change.
QString tempoText(double tempo)
{
    return QString::number(tempo, 'g', 6);
}

// A row widget's layout with no margins or spacing; buildWidgets adds the gaps each row needs.
QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QLabel* rowLabel(const QString& text)
{
    return new QLabel(text);
}
} // namespace

// The controls are built once, then laid out for the right area, which sets m_area. arrange must
// come before clear, because clear disables m_main, which arrange creates; the panel then stays
// empty and disabled until a loop is shown.
SOptionView::SOptionView(const QString& title, QWidget* parent) : QDockWidget(title, parent)
{
    setObjectName(QStringLiteral("SOptionView"));
    setTitleBarWidget(new SDockWindowTitlebar(tr("Options"), this));
    connect(this, &QDockWidget::dockLocationChanged, this, &SOptionView::dockLocationChanged);
    buildWidgets();
    arrange(Qt::RightDockWidgetArea);
    clear();
}

// The combo items in order; index 0 is the silent rhythm, which rhythmIndex returns for silent
// imports.
QStringList SOptionView::rhythmNames()
{
    return {tr("OFF-Silent"),  tr("1-Wood Blocks"), tr("2-Sticks"), tr("3-Click"),
            tr("4-Alt. Kick & High Hat"), tr("5-Studio Kick & Hat"), tr("6-Techno Kick & Snare"),
            tr("7-Cowbell"), tr("8-Conga"), tr("9-Tambourine")};
}

int SOptionView::rhythmIndex(const QString& rhythmType)
{
    if (rhythmType.isEmpty())
        return -1;
    // Imports say "Silence" or "OFF-Silence" for the silent rhythm.
    if (rhythmType.compare(QLatin1String("Silence"), Qt::CaseInsensitive) == 0
        || rhythmType.startsWith(QLatin1String("OFF"), Qt::CaseInsensitive))
        return 0;
    // Otherwise the first name containing the text, ignoring case, wins: "Click" gives 3, and
    // "Kick" gives 4, the first of the two kick names.
    const QStringList names = rhythmNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).contains(rhythmType, Qt::CaseInsensitive))
            return i;
    }
    // Text that fits no name gives -1, which leaves the combo blank.
    return -1;
}

// Stop ids map to the stop-mode texts that showLoop matches by prefix, and repeat ids to "false"
// or "true" for the IsLoop column; any other id gives an empty string.
QString SOptionView::buttonValue(int id)
{
    switch (id) {
    case E_BUTTON_FINISH:
        return QStringLiteral("StopAtEndOfLoop");
    case E_BUTTON_FADE:
        return QStringLiteral("FadeOut");
    case E_BUTTON_INSTANT:
        return QStringLiteral("StopInstantly");
    case E_BUTTON_SINGLE:
        return QStringLiteral("false");
    case E_BUTTON_LOOP:
        return QStringLiteral("true");
    default:
        return QString();
    }
}

void SOptionView::buildWidgets()
{
    m_rhythm = new QComboBox;
    m_rhythm->setObjectName(QStringLiteral("SOptionViewComboBoxRhythm"));
    m_rhythm->setMinimumHeight(21);
    m_rhythm->addItems(rhythmNames());

    m_finish = new QRadioButton(tr("Finish"));
    m_finish->setObjectName(QStringLiteral("SOptionViewRadioButtonFinish"));
    m_fade = new QRadioButton(tr("Fade"));
    m_fade->setObjectName(QStringLiteral("SOptionViewRadioButtonFade"));
    m_instant = new QRadioButton(tr("Instant"));
    m_instant->setObjectName(QStringLiteral("SOptionViewRadioButtonStop"));
    // The ids given here come back through idClicked to the handlers and through buttonValue to
    // the stored texts.
    m_stopGroup = new QButtonGroup(this);
    m_stopGroup->setExclusive(true);
    m_stopGroup->addButton(m_finish, E_BUTTON_FINISH);
    m_stopGroup->addButton(m_fade, E_BUTTON_FADE);
    m_stopGroup->addButton(m_instant, E_BUTTON_INSTANT);

    m_tempo = new QLineEdit;
    m_tempo->setObjectName(QStringLiteral("SOptionViewLineEditTempo"));
    m_tempo->setMaximumWidth(80);
    // Digits only: what is not a number never reaches the library or the pedal.
    m_tempo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}(\\.\\d{0,3})?")), m_tempo));

    // The time signature is only displayed as a label, never edited from this panel.
    m_timeSignature = new QLabel;
    m_timeSignature->setObjectName(QStringLiteral("SOptionViewSpinBox"));

    m_single = new QPushButton(tr("Single"));
    m_single->setObjectName(QStringLiteral("SOptionViewPushButtonSingle"));
    m_loop = new QPushButton(tr("Loop"));
    m_loop->setObjectName(QStringLiteral("SOptionViewPushButtonLoop"));
    m_repeatGroup = new QButtonGroup(this);
    m_repeatGroup->setExclusive(true);
    for (QPushButton* button : {m_single, m_loop}) {
        button->setCheckable(true);
        button->setMaximumWidth(80);
    }
    m_repeatGroup->addButton(m_single, E_BUTTON_SINGLE);
    m_repeatGroup->addButton(m_loop, E_BUTTON_LOOP);
    // Single starts checked, though clear unchecks both before any loop is shown.
    m_single->setChecked(true);

    m_reverse = new QPushButton(tr("Reverse"));
    m_reverse->setObjectName(QStringLiteral("SOptionViewPushButtonReverse"));
    m_reverse->setCheckable(true);
    m_reverse->setMaximumWidth(80);

    // Six row widgets in the fixed order arrange indexes: stop mode, rhythm, tempo, time
    // signature, repeat, reverse.
    const char* names[6] = {"SOptionViewWidgetStopMode", "SOptionViewWidgetRhythm",     "SOptionViewWidgetTempo",
                            "SOptionViewWidgetTimeSig",  "SOptionViewWidgetRepeatMode", "SOptionViewWidgetReverse"};
    for (int i = 0; i < 6; ++i) {
        m_rows[i] = new QWidget;
        m_rows[i]->setObjectName(QLatin1String(names[i]));
    }
    QHBoxLayout* stop = rowLayout(m_rows[0]);
    stop->setContentsMargins(15, 0, 15, 0);
    stop->addWidget(m_finish, 0, Qt::AlignLeft);
    stop->addWidget(m_fade, 0, Qt::AlignHCenter);
    stop->addWidget(m_instant, 0, Qt::AlignRight);
    QHBoxLayout* rhythm = rowLayout(m_rows[1]);
    rhythm->addWidget(rowLabel(tr("Rhythm Type")));
    rhythm->addSpacing(15);
    rhythm->addWidget(m_rhythm);
    rhythm->addSpacing(5);
    rhythm->addStretch();
    QHBoxLayout* tempo = rowLayout(m_rows[2]);
    tempo->addWidget(rowLabel(tr("Native Tempo")));
    tempo->addSpacing(20);
    tempo->addWidget(m_tempo);
    m_tempoDetected = new QLabel(tr("detected"));
    m_tempoDetected->setObjectName(QStringLiteral("SOptionViewLabelTempoDetected"));
    m_tempoDetected->setToolTip(tr("Found by listening to the loop; typing a tempo replaces it"));
    m_tempoDetected->setVisible(false);
    tempo->addWidget(m_tempoDetected);
    tempo->addStretch();
    QHBoxLayout* signature = rowLayout(m_rows[3]);
    signature->addWidget(rowLabel(tr("Time Signature")));
    signature->addSpacing(15);
    signature->addWidget(m_timeSignature);
    signature->addSpacing(5);
    signature->addStretch();
    QHBoxLayout* repeat = rowLayout(m_rows[4]);
    repeat->addWidget(m_single);
    repeat->addSpacing(5);
    repeat->addWidget(m_loop);
    repeat->addSpacing(5);
    repeat->addStretch();
    QHBoxLayout* reverse = rowLayout(m_rows[5]);
    // The expanding spacer pushes Reverse to the right edge of its row.
    reverse->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    reverse->addWidget(m_reverse);

    // activated fires only for user picks, not for setCurrentIndex, so filling the combo never
    // edits. UniqueConnection keeps a second connect from doubling calls. Tempo edits take effect
    // on editingFinished, on Return or loss of focus.
    connect(m_rhythm, &QComboBox::activated, this, &SOptionView::rhythmComboBoxChanged, Qt::UniqueConnection);
    connect(m_stopGroup, &QButtonGroup::idClicked, this, &SOptionView::stopModeButtonClicked, Qt::UniqueConnection);
    connect(m_repeatGroup, &QButtonGroup::idClicked, this, &SOptionView::repeatModeButtonClicked,
            Qt::UniqueConnection);
    connect(m_reverse, &QPushButton::clicked, this, &SOptionView::reverseButtonClicked, Qt::UniqueConnection);
    connect(m_tempo, &QLineEdit::editingFinished, this, &SOptionView::nativeTempoChanged, Qt::UniqueConnection);
}

// Right: one column of rows; bottom: two lines of rows.
void SOptionView::arrange(Qt::DockWidgetArea area)
{
    // Floating, left and top areas keep the current layout, and the same area as before does
    // nothing, so a rebuild happens only on a real change.
    if (area != Qt::RightDockWidgetArea && area != Qt::BottomDockWidgetArea)
        return;
    if (area == m_area)
        return;
    m_area = area;
    // Each rebuild makes a new main widget and lays the existing row widgets into it, which
    // reparents them. The old widget is deleted only after setWidget, so the rows move rather than
    // die with it.
    QWidget* old = m_main;
    m_main = new QWidget;
    m_main->setObjectName(QStringLiteral("SOptionViewWidgetMain"));
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(15);
    QWidget* stop = m_rows[0];
    QWidget* rhythm = m_rows[1];
    QWidget* tempo = m_rows[2];
    QWidget* signature = m_rows[3];
    QWidget* repeat = m_rows[4];
    QWidget* reverse = m_rows[5];
    if (area == Qt::RightDockWidgetArea) {
        // Right area: one column with reverse first, then rhythm, stop mode, tempo, time signature
        // and repeat.
        for (QWidget* row : {reverse, rhythm, stop, tempo, signature, repeat})
            column->addWidget(row);
    } else {
        // Bottom area: two lines of three rows each, packed to the left by the trailing stretch.
        for (const auto& line : {std::array<QWidget*, 3> {reverse, rhythm, stop},
                                 std::array<QWidget*, 3> {tempo, signature, repeat}}) {
            auto* layout = new QHBoxLayout;
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            for (QWidget* row : line)
                layout->addWidget(row);
            layout->addStretch();
            column->addLayout(layout);
        }
    }
    column->addStretch();
    // The enabled state carries over from the old widget; the first build, with no old widget,
    // starts enabled until clear disables it.
    m_main->setEnabled(!old || old->isEnabled());
    setWidget(m_main);
    delete old;
}

void SOptionView::dockLocationChanged(Qt::DockWidgetArea area)
{
    arrange(area);
}

// Shows the dock and asks its layout to recompute its size.
void SOptionView::hideAndShow()
{
    show();
    updateGeometry();
}

// Does nothing: the time signature is display only.
void SOptionView::timeSignatureValueChanged(int iValue)
{
    Q_UNUSED(iValue)
}

// Resets every control and remembered id without emitting signals, then disables the panel;
// m_shown, m_rowId and m_inDevice keep their last values, and the disabled panel keeps them from
// being edited.
void SOptionView::clear()
{
    {
        const QSignalBlocker blocker(m_rhythm);
        m_rhythm->setCurrentIndex(-1);
    }
    // Exclusive groups keep one button checked: they let go while all are cleared.
    for (QButtonGroup* group : {m_stopGroup, m_repeatGroup}) {
        group->setExclusive(false);
        for (QAbstractButton* button : group->buttons()) {
            const QSignalBlocker blocker(button);
            button->setChecked(false);
        }
        group->setExclusive(true);
    }
    {
        const QSignalBlocker blocker(m_reverse);
        m_reverse->setChecked(false);
    }
    {
        const QSignalBlocker blocker(m_tempo);
        m_tempo->clear();
    }
    m_tempoDetected->setVisible(false);
    m_timeSignature->clear();
    // Zero matches no button id, so after clearing, any click on a stop or repeat button counts as
    // a change.
    m_stopId = 0;
    m_repeatId = 0;
    m_rhythmIndex = -1;
    m_main->setEnabled(false);
}

// A null, empty or zero-length record leaves the panel cleared and disabled without replacing
// m_shown; only the first loop of the record is shown.
void SOptionView::updateUIComponents(stDeviceData* pLoopDetails, bool bIsInDevice)
{
    clear();
    if (!pLoopDetails || pLoopDetails->loops.isEmpty())
        return;
    const stLoop& loop = pLoopDetails->loops.first();
    if (loop.length == 0.0f)
        return;
    m_main->setEnabled(true);
    // A copy, so the caller's record may go away; edit and shownRecord work from this copy.
    m_shown = *pLoopDetails;
    m_inDevice = bIsInDevice;
    m_rowId = loop.rowId;
    showLoop(loop);
}

void SOptionView::showLoop(const stLoop& loop)
{
    m_rhythmIndex = rhythmIndex(loop.rhythmType);
    {
        const QSignalBlocker blocker(m_rhythm);
        m_rhythm->setCurrentIndex(m_rhythmIndex);
    }
    // Matched by prefix in this order; "FadeOut" gives E_BUTTON_FADE, and a stop mode matching
    // none gives 0 with no stop button checked.
    m_stopId = loop.stopMode.startsWith(QLatin1String("StopInstantly")) ? E_BUTTON_INSTANT
               : loop.stopMode.startsWith(QLatin1String("FadeOut"))   ? E_BUTTON_FADE
               : loop.stopMode.startsWith(QLatin1String("StopAtEndOfLoop")) ? E_BUTTON_FINISH
                                                                            : 0;
    // Exclusivity is lifted while checking so that, with id 0, all three buttons can stay
    // unchecked.
    m_stopGroup->setExclusive(false);
    for (QAbstractButton* button : m_stopGroup->buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(m_stopGroup->id(button) == m_stopId);
    }
    m_stopGroup->setExclusive(true);
    m_beatsPerMeasure = loop.beatsPerMeasure;
    m_timeSignature->setText(QString::number(loop.beatsPerMeasure));
    // The shown text is kept so a rejected entry can be put back and an unchanged one recognised.
    m_tempoText = tempoText(loop.beatsPerMinute);
    {
        const QSignalBlocker blocker(m_tempo);
        m_tempo->setText(m_tempoText);
    }
    // A library row whose tempo is still the one the analysis wrote into it.
    SAnalysisRow analysis;
    // The comparison is in the stored form bpMinuteFromTempo gives, and a written tempo of zero
    // never counts; pedal loops and rows without an id never show the mark.
    m_tempoDetected->setVisible(!m_inDevice && m_rowId >= 0
                                && SAnalysisRepository::find(m_rowId, analysis, SDatabaseManager::database())
                                && analysis.tempoWritten != 0
                                && analysis.tempoWritten == SDatabaseManager::bpMinuteFromTempo(loop.beatsPerMinute));
    // Repeat buttons are set without lifting exclusivity, since one of the two always matches.
    m_repeatId = loop.loop ? E_BUTTON_LOOP : E_BUTTON_SINGLE;
    for (QAbstractButton* button : m_repeatGroup->buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(m_repeatGroup->id(button) == m_repeatId);
    }
    m_reversed = loop.reversed;
    const QSignalBlocker blocker(m_reverse);
    m_reverse->setChecked(loop.reversed);
}

// Only the row currently shown reloads; a negative id, any other row, or a row the repository no
// longer returns is ignored. The reload goes through updateUIComponents with the same m_inDevice.
void SOptionView::reloadRow(int rowId)
{
    if (rowId < 0 || rowId != m_rowId)
        return;
    const QList<QSqlRecord> rows = SLoopRepository::rows({rowId});
    if (rows.isEmpty())
        return;
    stDeviceData shown = SLoopMapper::deviceDataFromRecord(rows.first());
    updateUIComponents(&shown, m_inDevice);
}

void SOptionView::tell(int icon, const QString& text)
{
    // The icon arrives as an int of QMessageBox icon values; the box is modal over the dock's
    // window.
    QMessageBox box(QMessageBox::Icon(icon), QString(), text, QMessageBox::Ok, window());
    box.setObjectName(QStringLiteral("SOptionViewMessageBox"));
    box.exec();
}

bool SOptionView::edit(int kind, const QString& value)
{
    // Only a record holding exactly one loop can be edited.
    if (m_shown.loops.size() != 1)
        return false;
    const stLoop loop = m_shown.loops.first();
    QString column;
    stLoop changed = loop;
    // Rhythm and stop mode go to the patch document; reverse, tempo and repeat keep the phrase
    // document.
    SDeviceOptionWriter::E_DOCUMENT document = SDeviceOptionWriter::E_PHRASE;
    switch (kind) {
    case E_OPTION_RHYTHM:
        column = LoopColumn::RhythmType;
        changed.rhythmType = value;
        document = SDeviceOptionWriter::E_PATCH;
        break;
    case E_OPTION_REVERSE:
        column = LoopColumn::IsReversed;
        changed.reversed = value == QLatin1String("true");
        break;
    case E_OPTION_STOP_MODE:
        column = LoopColumn::StopMode;
        changed.stopMode = value;
        document = SDeviceOptionWriter::E_PATCH;
        break;
    case E_OPTION_TEMPO:
        column = LoopColumn::BeatsPerMinute;
        // The value is the stored integer form nativeTempoChanged made with bpMinuteFromTempo;
        // tempoFromBpMinute turns it back into the loop's tempo for the changed copy.
        changed.beatsPerMinute = SDatabaseManager::tempoFromBpMinute(value.toLongLong());
        break;
    case E_OPTION_REPEAT:
        column = LoopColumn::IsLoop;
        changed.loop = value == QLatin1String("true");
        break;
    default:
        return false;
    }

    if (m_inDevice) {
        QString patchId;
        stWriteReport report;
        // The writer gets the shown record, the changed loop, the document, column and value, and
        // hands back the new patch id and a report of what happened.
        if (!SDeviceOptionWriter::write(m_shown, changed, document, column, value, &patchId, &report)) {
            // The controls go back to the old loop before the user is told.
            showLoop(loop);
            // Said only when true: a write cut off by a vanished pedal leaves no loop.
            if (report.outcome == stWriteReport::E_DAMAGED || report.outcome == stWriteReport::E_EMPTIED) {
                tell(QMessageBox::Warning, tr("The change could not be written to the device.\n") + report.message +
                                               tr("\nThe slot is shown as Incomplete when the device is read again."));
                if (m_refresh)
                    m_refresh();
            } else {
                tell(QMessageBox::Warning, tr("The change could not be written to the device.\n"
                                              "The loop keeps its previous value."));
            }
            return false;
        }
        // On success the copy becomes the changed loop with the writer's patch id, so the next
        // edit starts from it.
        changed.patchId = patchId;
        m_shown.loops = {changed};
        showLoop(changed);
        if (m_refresh)
            m_refresh();
        return true;
    }

    // A library loop's settings make a new version of it; a LoopList slot keeps its identity.
    QString patchId;
    // Only a library loop that already has a patch id gets a new one; LoopList loops and loops
    // without one keep theirs.
    if (loop.inLibrary && !loop.patchId.isEmpty())
        patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* step = new SOptionViewCommand(this, kind, m_rowId, column, value, patchId);
    const bool done = m_runStep ? m_runStep(step) : SUndoStep::push(nullptr, step);
    // A failed step shows the old loop again; a done step has already reloaded the row through its
    // run, so nothing more is shown here.
    if (!done) {
        showLoop(loop);
        return false;
    }
    return true;
}

void SOptionView::rhythmComboBoxChanged(int iIndex)
{
    // A negative index or the one already shown makes no edit; the rhythm is stored as the item
    // text, such as "3-Click".
    if (iIndex < 0 || iIndex == m_rhythmIndex)
        return;
    edit(E_OPTION_RHYTHM, m_rhythm->itemText(iIndex));
}

void SOptionView::stopModeButtonClicked(int iIndex)
{
    // Clicking the stop button already checked makes no edit; the same holds for repeat and
    // reverse below.
    if (iIndex == m_stopId)
        return;
    edit(E_OPTION_STOP_MODE, buttonValue(iIndex));
}

void SOptionView::repeatModeButtonClicked(int iIndex)
{
    if (iIndex == m_repeatId)
        return;
    edit(E_OPTION_REPEAT, buttonValue(iIndex));
}

void SOptionView::reverseButtonClicked(bool checked)
{
    if (checked == m_reversed)
        return;
    edit(E_OPTION_REVERSE, checked ? QStringLiteral("true") : QStringLiteral("false"));
}

void SOptionView::nativeTempoChanged()
{
    // Ignored unless exactly one loop is shown and the panel is enabled.
    if (m_shown.loops.size() != 1 || !m_main->isEnabled())
        return;
    bool number = false;
    double tempo = m_tempo->text().toDouble(&number);
    // Text that does not parse, such as an empty field or a lone ".", puts back the last shown
    // tempo.
    if (!number) {
        const QSignalBlocker blocker(m_tempo);
        m_tempo->setText(m_tempoText);
        return;
    }
    // Out-of-range values are clamped and the clamped value is used: 300 becomes 240, 12 becomes
    // 40, and the user is told before the edit goes on.
    if (tempo < kMinTempo || tempo > kMaxTempo) {
        tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
        {
            const QSignalBlocker blocker(m_tempo);
            m_tempo->setText(tempoText(tempo));
        }
        tell(QMessageBox::Information, tr("The value must be between 40 & 240."));
    }
    const QString text = tempoText(tempo);
    // A value that formats like the shown text, such as 120.000 against "120", makes no edit.
    if (text == m_tempoText)
        return;
    // Only a done edit updates m_tempoText and drops focus; a failed one has already shown the old
    // loop through edit.
    if (edit(E_OPTION_TEMPO, QString::number(SDatabaseManager::bpMinuteFromTempo(float(tempo))))) {
        m_tempoText = text;
        m_tempo->clearFocus();
    }
}
