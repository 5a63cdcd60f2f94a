/*
 * Turns loop names and device paths into file-name pieces that stay below a folder. cleanLoopName
 * filters characters, strips leading dots and cuts to a UTF-8 byte budget; cleanRelativePath
 * applies it to each path component. makeUniqueLoopName counts a trailing number up until no .wav
 * file in the folder has that base name, and isInsideFolder compares absolute, cleaned paths.
 */
#include "library/sloopnames.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {

bool isRemoved(QChar c)
{
    static const QString set = QStringLiteral("|?*<\":>+[]/\\");
    // Control and format characters (the zero-width space, for one) are dropped as well as the
    // listed ones.
    return set.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

// Room for what is put around a name (a leading dot, ".wav.part", a counter)
// within the 255 bytes a file name may take on the common file systems.
constexpr qsizetype kMaxNameBytes = 200;

// UTF-8 size of one UTF-16 unit: 'a' 1, 'é' 2, '€' 3.
qsizetype utf8Bytes(char16_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    // Each half of a surrogate pair stands for two of the pair's four bytes.
    return QChar::isSurrogate(c) ? 2 : 3;
}

} // namespace

QString cleanLoopName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (!isRemoved(c))
            clean.append(c);
    }
    // Only leading dots are removed, after filtering: "|.x" becomes "x", while "a..b" keeps its
    // dots.
    qsizetype dots = 0;
    while (dots < clean.size() && clean.at(dots) == QLatin1Char('.'))
        ++dots;
    clean.remove(0, dots);

    // Shortened to what a file name can hold, never between the halves of a pair.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const char16_t c = clean.at(i).unicode();
        // A pair counts 4 bytes as a whole; a high half at the very end falls to utf8Bytes and
        // counts 2. Fifty emoji fill the 200 bytes exactly, so a fifty-first is cut off.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < clean.size();
        const qsizetype size = pair ? 4 : utf8Bytes(c);
        if (bytes + size > kMaxNameBytes) {
            clean.truncate(i);
            break;
        }
        bytes += size;
        // Skips the low half already counted with the pair.
        if (pair)
            ++i;
    }
    return clean;
}

QString makeUniqueLoopName(const QString& name, const QString& folder)
{
    QSet<QString> existing;
    const QDir dir(folder);
    if (dir.exists()) {
        // Hidden files count too; completeBaseName drops only the last suffix, and case folding
        // makes "take01" match "Take01".
        const QStringList files = dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden);
        for (const QString& file : files)
            existing.insert(QFileInfo(file).completeBaseName().toCaseFolded());
    }

    qsizetype cut = name.size();
    // Only ASCII digits form the counter; digits of other scripts stay in the prefix.
    while (cut > 0 && name.at(cut - 1).isDigit() && name.at(cut - 1).unicode() < 128)
        --cut;
    QString prefix = name.left(cut);
    qint64 number = 0;
    const QString digits = name.mid(cut);
    if (!digits.isEmpty()) {
        bool ok = false;
        number = digits.toLongLong(&ok);
        // Too many digits to count on: they stay part of the name.
        if (!ok || number > Q_INT64_C(1000000000000)) {
            prefix = name;
            number = 0;
        }
    }

    auto taken = [&existing](const QString& candidate) { return existing.contains(candidate.toCaseFolded()); };
    for (qint64 n = number + 1;; ++n) {
        // From 10 up the plain number is used; below 10 both forms must be free, so an existing
        // Groove1.wav also blocks Groove01. "Take9" gives number 9, then n = 10 gives "Take10".
        if (n >= 10) {
            const QString candidate = prefix + QString::number(n);
            if (!taken(candidate))
                return candidate;
        } else {
            const QString padded = prefix + QLatin1Char('0') + QString::number(n);
            if (!taken(prefix + QString::number(n)) && !taken(padded))
                return padded;
        }
    }
}

QString cleanRelativePath(const QString& path)
{
    QStringList parts;
    // Backslashes become slashes first so both kinds of separator split alike: "..\a/./b:c" yields
    // the parts "..", "a", ".", "b:c" and ends as "a/bc".
    const QStringList pieces = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            continue;
        const QString clean = cleanLoopName(piece);
        if (!clean.isEmpty())
            parts << clean;
    }
    return parts.join(QLatin1Char('/'));
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // A relative path or folder is resolved against the current directory; cleanPath removes "."
    // and ".." without touching the disk.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added '/' stops "/music2" from counting as inside "/music", and the size check excludes
    // the folder itself.
    return target.startsWith(base + QLatin1Char('/')) && target.size() > base.size() + 1;
}
