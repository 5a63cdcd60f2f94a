#pragma once

#include <QDialog>
#include <QList>
#include <QSqlRecord>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

// Edits the descriptions (and, for library loops, the playback options) of the
// loops given, all at once. A field whose loops disagree shows "Mixed" and is
// left alone unless the user sets it; a field all loops share shows their value.
// values() names only the columns the user changed, with their one new value.
class SBatchEditDialog : public QDialog
{
    Q_OBJECT
public:
    // records: the loops as the view shows them; withOptions: offer rhythm,
    // stop mode, tempo, loop and reverse too.
    SBatchEditDialog(const QList<QSqlRecord>& records, bool withOptions, QWidget* parent = nullptr);

    // The columns changed and their value (as the loops table keeps them); empty when nothing changed.
    QSqlRecord values() const;

    static QString mixedText() { return tr("Mixed"); }

private:
    struct stText
    {
        QString column;
        QLineEdit* editor = nullptr;
        bool mixed = false;
        QString shared;
    };
    struct stChoice
    {
        QString column;
        QComboBox* box = nullptr;
        int initial = -1;
    };
    struct stFlag
    {
        QString column;
        QCheckBox* box = nullptr;
        int initial = 0;
    };
    void addText(const QString& column, const QString& label, const QString& name);
    // items: text and stored value; indexOf: the item a stored value shows as (-1: none).
    void addChoice(const QString& column, const QString& label, const QString& name,
                   const QList<QPair<QString, QVariant>>& items, const std::function<int(const QVariant&)>& indexOf);
    void addTempo();
    void acceptIfValid();
    void addFlag(const QString& column, const QString& label, const QString& name);

    QList<QSqlRecord> m_records;
    QList<stText> m_texts;
    QList<stChoice> m_choices;
    QList<stFlag> m_flags;
    QLineEdit* m_tempo = nullptr;
    bool m_tempoMixed = false;
    QString m_tempoShared;
    QFormLayout* m_form = nullptr;
};
