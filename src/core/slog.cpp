/*
 * Routes every Qt message through one handler that formats it as "time: label [file: function:
 * line] text" and appends it to the log file, which is opened anew for each line. Until
 * setLogFilePath gets a non-empty path, formatted lines wait in a held list of at most 500.
 * Setting the path writes the held lines out first. releaseHeld instead prints the held warnings
 * and errors to standard error. One mutex guards both the path and the held list. Scope writes an
 * enter line when it is built and an exit line when it is destroyed.
 */
#include "core/slog.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>
#include <stdexcept>

namespace {
// Function-local statics are built on first use, so the mutex and the path exist even for messages
// logged during static initialisation.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}
QString& logPath()
{
    static QString path;
    return path;
}

// Lines logged before the log file was known, with their types.
struct HeldLine
{
    QtMsgType type;
    QString message;
    QString line;
};
QList<HeldLine>& held()
{
    static QList<HeldLine> lines;
    return lines;
}
// Enough for a start-up; a run that never gets its log keeps no more.
constexpr qsizetype kMostHeld = 500;

// The file is opened and closed on each call; if it cannot be opened, the text is dropped without
// a report.
void append(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(text.toLocal8Bit());
}
} // namespace

namespace slog_detail {
// Keeps the word before the first '(' and strips the '*' or '&' of a pointer or reference return
// type; e.g. "int &A::f()" has paren 9 and space 3, giving "&A::f" and then "A::f".
QByteArray qualifiedName(const char* prettyFunction)
{
    const QByteArray pretty(prettyFunction);
    const qsizetype paren = pretty.indexOf('(');
    if (paren < 0)
        return pretty;
    const qsizetype space = pretty.lastIndexOf(' ', paren);
    QByteArray name = pretty.mid(space + 1, paren - space - 1);
    while (name.startsWith('*') || name.startsWith('&'))
        name.remove(0, 1);
    return name;
}

Scope::Scope(const char* time, const char* prettyFunction, const char* file, int line)
    : m_time(time), m_function(qualifiedName(prettyFunction)), m_file(file), m_line(line)
{
    QMessageLogger().debug("Enter Time: %s, Function: %s, File: %s, Line: %d", m_time, m_function.constData(), m_file,
                           m_line);
}

Scope::~Scope()
{
    QMessageLogger().debug("Exit  Time: %s, Function: %s, File: %s, Line: %d", m_time, m_function.constData(), m_file,
                           m_line);
}
} // namespace slog_detail

void SLog::installHandler()
{
    qInstallMessageHandler(&SLog::messageHandler);
}

void SLog::setLogFilePath(const QString& path)
{
    QMutexLocker lock(&logMutex());
    logPath() = path;
    // An empty path keeps holding; the held lines go out in one append and are cleared even when
    // that append fails.
    if (path.isEmpty() || held().isEmpty())
        return;
    QString text;
    for (const HeldLine& line : std::as_const(held()))
        text += line.line + QLatin1Char('\n');
    held().clear();
    append(path, text);
}

void SLog::releaseHeld()
{
    QMutexLocker lock(&logMutex());
    for (const HeldLine& line : std::as_const(held())) {
        // Debug and info lines are dropped here; the held list is emptied whatever was printed.
        if (line.type == QtDebugMsg || line.type == QtInfoMsg)
            continue;
        // The reader wants the words, not the log's header.
        QString text = line.message;
        // Matches the tail of LLOG_HEADER_MSG, so a tagged message prints only its own words,
        // without the closing quote.
        const QString marker = QStringLiteral("Msg: \"\"");
        if (const qsizetype at = text.indexOf(marker); at >= 0) {
            text = text.mid(at + marker.size());
            if (text.endsWith(QLatin1Char('"')))
                text.chop(1);
        }
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    }
    std::fflush(stderr);
    held().clear();
}

QString SLog::logFilePath()
{
    QMutexLocker lock(&logMutex());
    return logPath();
}

const char* SLog::label(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug  ";
    case QtInfoMsg:
        return "Info   ";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Error  ";
    case QtFatalMsg:
        return "Fatal  ";
    }
    // A type value outside the enum gets the debug label; every label is padded to seven
    // characters so the columns line up.
    return "Debug  ";
}

QString SLog::formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString function = QString::fromUtf8(context.function ? context.function : "");
    const qsizetype sep = function.lastIndexOf(QLatin1String("::"));
    if (sep >= 0)
        function = function.mid(sep + 2);
    const QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName() : QString();
    return QStringLiteral("%1: %2 [%3: %4: %5] %6")
        .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")), QLatin1String(label(type)), file,
             function, QString::number(context.line), message);
}

void SLog::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A fatal message throws and never reaches the file or the held list.
    if (type == QtFatalMsg)
        throw std::runtime_error(message.toStdString());
    // One whole line per message, even when two threads log at once.
    QMutexLocker lock(&logMutex());
    if (logPath().isEmpty()) {
        // Once 500 lines are held, later lines before a path is set are dropped.
        if (held().size() < kMostHeld)
            held().append({type, message, formatLine(type, context, message)});
        return;
    }
    append(logPath(), formatLine(type, context, message) + QLatin1Char('\n'));
}
