#pragma once

#include <QCoreApplication>
#include <QSqlRecord>
#include <QString>

#include <functional>

class QWidget;

// A loop whose file went away: asks whether to locate the file or delete the
// loop, and does what the user chose. Only the library's files and those of
// filled LoopList slots are the program's to find; the pedal's never are.
class SMissingFilePrompt
{
    Q_DECLARE_TR_FUNCTIONS(SMissingFilePrompt)

public:
    enum E_OUTCOME : int
    {
        E_NOTHING = 0,
        E_LOCATED = 1,
        E_DELETED = 2,
    };

    // Whether a click on the row asks.
    static bool applies(const QSqlRecord& row);
    // Length in seconds of an audio file (0 when no reader opens it), used when a
    // missing file is located. Without one the row keeps its stored length.
    using LengthMeasurer = std::function<double(const QString& path)>;
    // The program's measurer: the length the file's header gives.
    static double headerLength(const QString& path);

    // Asks about the row (when it applies) and locates or deletes it; the file dialog
    // opens over dialogParent.
    static E_OUTCOME ask(const QSqlRecord& row, QWidget* dialogParent, const LengthMeasurer& measure);

    // Points the row at another file: its name, path, description, length (when
    // measure is given) and, for a loop that was on the pedal, a new patch id.
    static bool locate(const QSqlRecord& row, const QString& chosen, const LengthMeasurer& measure = {});
    // Deletes a library loop; a LoopList keeps the slot, now empty.
    static bool remove(const QSqlRecord& row);
};
