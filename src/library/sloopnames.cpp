#include "library/sloopnames.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {

bool isRemoved(QChar c)
{
    static const QString set = QStringLiteral("|?*<\":>+[]/\\");
    return set.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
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
    qsizetype dots = 0;
    while (dots < clean.size() && clean.at(dots) == QLatin1Char('.'))
        ++dots;
    return clean.mid(dots);
}

QString makeUniqueLoopName(const QString& name, const QString& folder)
{
    QSet<QString> existing;
    const QDir dir(folder);
    if (dir.exists()) {
        const QStringList files = dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden);
        for (const QString& file : files)
            existing.insert(QFileInfo(file).completeBaseName().toCaseFolded());
    }

    qsizetype cut = name.size();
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
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return target.startsWith(base + QLatin1Char('/')) && target.size() > base.size() + 1;
}
