#pragma once

#include "sync/sloopsender.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlRecord>
#include <QString>

#include <functional>

class QWidget;

// The window's side of loops dropped or pasted onto a LoopList or a pedal's
// memory: the questions before slots are overwritten or loops left out, the
// "can not be undone" question before the pedal is written, and the pedal's
// copy under one progress dialog whose message names every loop not written.
class SLoopTransferActions : public QObject
{
    Q_OBJECT
public:
    // Questions and messages belong to owner's window.
    explicit SLoopTransferActions(QWidget* owner);

    // Before count loops go into slotRows (the target's rows from the start
    // row on): asks once whether to overwrite slots that hold loops, and whether
    // to go on when not all loops fit. The number of loops to copy; 0 when the
    // user said No (or nothing fits).
    int confirmSlots(int count, const QList<QSqlRecord>& slotRows);
    // "This operation can not be undone. Do you want to proceed?", No the default.
    bool askIrreversible(int count, const QList<QSqlRecord>& slotRows, bool internal);

    // The pedal's part of a drop or paste: the questions, then the loops into
    // slotRows in order under one progress dialog. The request tells what was
    // written; its items are empty when the user declined. written, when given,
    // runs once the copy has ended and before the message about loops not
    // written, so the window can show what the message counts.
    stLoopsWriteRequest copyToDevice(const QList<QSqlRecord>& records, const QList<QSqlRecord>& slotRows,
                                     const SLoopSender::stTarget& target,
                                     const std::function<void(const stLoopsWriteRequest&)>& written = {});

private:
    QWidget* dialogParent() const;
    bool ask(const QString& objectName, const QString& text, const QString& details = QString());

    QPointer<QWidget> m_owner;
};
