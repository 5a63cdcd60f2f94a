/*
 * Edits several loop records at once. Each add method builds one editor, compares the column's
 * value across all records to find a shared value or mark the field mixed, and remembers the
 * starting state. acceptIfValid() checks the tempo before closing. values() then returns a record
 * holding only the columns the user really changed, so the caller can apply it to every loop while
 * the other columns keep their own values.
 */
#include "views/sbatcheditdialog.h"

#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "views/soptionview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSqlField>
#include <QVBoxLayout>

namespace {
// The accepted tempo range, checked both before accepting and again in values().
constexpr double kMinTempo = 40.0;
constexpr double kMaxTempo = 240.0;
// The descriptive columns are VARCHAR(30), as a single cell edit keeps them.
constexpr int kTextLength = 30;

// Stored tempos are converted by SDatabaseManager and shown with up to six significant digits, so
// records are compared by their displayed text.
QString tempoText(const QVariant& stored)
{
    return QString::number(SDatabaseManager::tempoFromBpMinute(stored.toLongLong()), 'g', 6);
}
} // namespace

SBatchEditDialog::SBatchEditDialog(const QList<QSqlRecord>& records, bool withOptions, QWidget* parent)
    : QDialog(parent), m_records(records)
{
    setObjectName(QStringLiteral("SBatchEditDialog"));
    setWindowTitle(records.size() == 1 ? tr("Edit Loop") : tr("Edit %1 Loops").arg(records.size()));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Fields showing \"%1\" differ between the loops and stay as they are unless you "
                                  "change them.")
                                   .arg(mixedText()));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    m_form = new QFormLayout;
    layout->addLayout(m_form);

    addText(QStringLiteral("Genre"), tr("Genre"), QStringLiteral("SBatchEditGenre"));
    addText(QStringLiteral("Artist"), tr("Artist"), QStringLiteral("SBatchEditArtist"));
    addText(QStringLiteral("Tags"), tr("Tags"), QStringLiteral("SBatchEditTags"));
    addText(QStringLiteral("Description"), tr("Description"), QStringLiteral("SBatchEditDescription"));
    // The item data is the stored rating, 0 for None; the star labels repeat the star character
    // one to five times.
    QList<QPair<QString, QVariant>> ratings {{tr("None"), 0}};
    for (int stars = 1; stars <= 5; ++stars)
        ratings.append({QString(stars, QChar(0x2605)), stars});
    addChoice(QStringLiteral("Rating"), tr("Rating"), QStringLiteral("SBatchEditRating"), ratings,
              [](const QVariant& value) { return value.isNull() ? 0 : qBound(0, value.toInt(), 5); });

    if (withOptions) {
        QList<QPair<QString, QVariant>> rhythms;
        for (const QString& name : SOptionView::rhythmNames())
            rhythms.append({name, name});
        addChoice(QStringLiteral("RhythmType"), tr("Rhythm Type"), QStringLiteral("SBatchEditRhythm"), rhythms,
                  [](const QVariant& value) { return SOptionView::rhythmIndex(value.toString()); });
        const QList<QPair<QString, QVariant>> stops {
            {tr("Finish"), SOptionView::buttonValue(SOptionView::E_BUTTON_FINISH)},
            {tr("Fade"), SOptionView::buttonValue(SOptionView::E_BUTTON_FADE)},
            {tr("Instant"), SOptionView::buttonValue(SOptionView::E_BUTTON_INSTANT)}};
        addChoice(QStringLiteral("StopMode"), tr("Stop Mode"), QStringLiteral("SBatchEditStopMode"), stops,
                  [stops](const QVariant& value) {
                      for (int i = 0; i < stops.size(); ++i) {
                          if (value.toString().startsWith(stops.at(i).second.toString()))
                              return i;
                      }
                      return -1;
                  });
        addTempo();
        addFlag(QStringLiteral("isLoop"), tr("Loop"), QStringLiteral("SBatchEditLoop"));
        addFlag(QStringLiteral("isReversed"), tr("Reverse"), QStringLiteral("SBatchEditReverse"));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("SBatchEditButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SBatchEditDialog::acceptIfValid);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void SBatchEditDialog::addText(const QString& column, const QString& label, const QString& name)
{
    stText field;
    field.column = column;
    field.editor = new QLineEdit(this);
    field.editor->setObjectName(name);
    field.editor->setMaxLength(kTextLength);
    // The first record sets the shared text, and any later record that differs marks the field
    // mixed.
    bool first = true;
    for (const QSqlRecord& record : m_records) {
        const QString value = record.value(column).toString();
        if (first)
            field.shared = value;
        else if (value != field.shared)
            field.mixed = true;
        first = false;
    }
    if (field.mixed)
        field.editor->setPlaceholderText(mixedText());
    else
        field.editor->setText(field.shared);
    // values() treats only the user's edits as changes, so the modified flag starts out false.
    field.editor->setModified(false);
    m_form->addRow(label, field.editor);
    m_texts << field;
}

void SBatchEditDialog::addChoice(const QString& column, const QString& label, const QString& name,
                                 const QList<QPair<QString, QVariant>>& items,
                                 const std::function<int(const QVariant&)>& indexOf)
{
    stChoice choice;
    choice.column = column;
    choice.box = new QComboBox(this);
    choice.box->setObjectName(name);
    for (const auto& item : items)
        choice.box->addItem(item.first, item.second);
    // -2 means that no record has been seen yet, because indexOf may itself return -1 for a value
    // that is not in the list.
    int shared = -2;
    bool mixed = false;
    for (const QSqlRecord& record : m_records) {
        const int index = indexOf(record.value(column));
        if (shared == -2)
            shared = index;
        else if (index != shared)
            mixed = true;
    }
    if (mixed) {
        // The placeholder item carries no value: choosing it again leaves the loops alone.
        choice.box->insertItem(0, mixedText(), QVariant());
        // Inserting at 0 shifts the real items down by one, so the starting index is the
        // placeholder.
        choice.initial = 0;
    } else {
        // With no records, shared is still -2 and becomes -1, and a shared unknown value gives -1
        // too: either way no item is selected.
        choice.initial = std::max(-1, shared);
    }
    choice.box->setCurrentIndex(choice.initial);
    m_form->addRow(label, choice.box);
    m_choices << choice;
}

void SBatchEditDialog::addFlag(const QString& column, const QString& label, const QString& name)
{
    stFlag flag;
    flag.column = column;
    flag.box = new QCheckBox(label, this);
    flag.box->setObjectName(name);
    int trueCount = 0;
    for (const QSqlRecord& record : m_records)
        trueCount += SLoopRecord::isTrueText(record.value(column)) ? 1 : 0;
    // Example: 2 of 5 loops true gives a partly checked tristate box, 0 of 5 gives unchecked and 5
    // of 5 gives checked.
    if (trueCount > 0 && trueCount < m_records.size()) {
        // Partly checked stands for the loops' own values; clicking goes on to checked and unchecked.
        flag.box->setTristate(true);
        flag.initial = Qt::PartiallyChecked;
    } else {
        flag.initial = trueCount > 0 ? Qt::Checked : Qt::Unchecked;
    }
    flag.box->setCheckState(Qt::CheckState(flag.initial));
    // The label sits on the check box itself, so the form row gets none.
    m_form->addRow(QString(), flag.box);
    m_flags << flag;
}

void SBatchEditDialog::addTempo()
{
    m_tempo = new QLineEdit(this);
    m_tempo->setObjectName(QStringLiteral("SBatchEditTempo"));
    // Allows up to three digits, then optionally a dot and up to three decimals: "120.5" passes,
    // while "1000" cannot be typed.
    m_tempo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}(\\.\\d{0,3})?")), m_tempo));
    bool first = true;
    for (const QSqlRecord& record : m_records) {
        const QVariant value = record.value(QStringLiteral("bpMinute"));
        // A loop without a tempo counts as empty text, so it differs from a loop that has one and
        // makes the field mixed.
        const QString text = value.isNull() ? QString() : tempoText(value);
        if (first)
            m_tempoShared = text;
        else if (text != m_tempoShared)
            m_tempoMixed = true;
        first = false;
    }
    if (m_tempoMixed)
        m_tempo->setPlaceholderText(mixedText());
    else
        m_tempo->setText(m_tempoShared);
    m_tempo->setModified(false);
    m_form->addRow(tr("Native Tempo"), m_tempo);
}

void SBatchEditDialog::acceptIfValid()
{
    // An untouched or emptied field needs no check. Example: "300" or "12." show the message, put
    // the focus back on the field and keep the dialog open.
    if (m_tempo && m_tempo->isModified() && !m_tempo->text().isEmpty()) {
        bool number = false;
        const double tempo = m_tempo->text().toDouble(&number);
        if (!number || tempo < kMinTempo || tempo > kMaxTempo) {
            QMessageBox box(QMessageBox::Information, windowTitle(), tr("The value must be between 40 & 240."),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("SBatchEditDialogMessageBox"));
            box.exec();
            m_tempo->setFocus();
            return;
        }
    }
    accept();
}

QSqlRecord SBatchEditDialog::values() const
{
    // The fields are taken from the blank loop record so each column keeps its type, and only
    // changed columns are appended.
    const QSqlRecord blank = SLoopRecord::blank();
    QSqlRecord values;
    const auto set = [&](const QString& column, const QVariant& value) {
        values.append(blank.field(column));
        values.setValue(column, value);
    };
    for (const stText& field : m_texts) {
        // Clearing a field that was not mixed stores a null string value rather than an empty
        // text.
        const QString text = field.editor->text();
        // An untouched field, or a mixed one left empty, keeps each loop's own value.
        if (!field.editor->isModified() || (field.mixed && text.isEmpty()) || (!field.mixed && text == field.shared))
            continue;
        set(field.column, text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
    }
    for (const stChoice& choice : m_choices) {
        const int index = choice.box->currentIndex();
        const QVariant value = choice.box->itemData(index);
        // The mixed placeholder carries an invalid value and the starting index means no change,
        // so neither is written.
        if (index < 0 || index == choice.initial || !value.isValid())
            continue;
        set(choice.column, value);
    }
    if (m_tempo && m_tempo->isModified() && !m_tempo->text().isEmpty()) {
        bool number = false;
        const double tempo = m_tempo->text().toDouble(&number);
        const QString text = QString::number(tempo, 'g', 6);
        // The typed tempo is compared in the same six-digit format: with a shared "120", typing
        // "120.0" writes nothing.
        if (number && tempo >= kMinTempo && tempo <= kMaxTempo && (m_tempoMixed || text != m_tempoShared))
            set(QStringLiteral("bpMinute"), SDatabaseManager::bpMinuteFromTempo(float(tempo)));
    }
    for (const stFlag& flag : m_flags) {
        const int state = flag.box->checkState();
        // Partly checked still means that each loop keeps its own value, so only a move to checked
        // or unchecked writes.
        if (state == flag.initial || state == Qt::PartiallyChecked)
            continue;
        set(flag.column, SLoopRecord::boolText(state == Qt::Checked));
    }
    // The record is empty when nothing changed.
    return values;
}
