#include "scli.h"

#include "scliaudiocommands.h"
#include "sclidevicecommands.h"

#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "device/sportdiscovery.h"
#include "device/svirtualportdiscovery.h"

#include <cstdio>

namespace {
const QCommandLineOption kPortOption(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
const QCommandLineOption kMemoryOption(QStringLiteral("memory"), QString(), QStringLiteral("internal|external"));
const QCommandLineOption kHelpOption(QStringList {QStringLiteral("help"), QStringLiteral("h")});
} // namespace

SCli::SCli(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

SCli::~SCli()
{
    if (m_handler)
        m_handler->closePort();
    if (m_workingFolder)
        SGlobals::removeWorkingFolder();
}

QList<SCliCommand> SCli::commands()
{
    // One line per group of commands.
    QList<SCliCommand> all;
    all += SCliDeviceCommands::commands();
    all += SCliAudioCommands::commands();
    return all;
}

QString SCli::usage()
{
    QString text = QStringLiteral("usage: spoolbox-cli [--port PATH] [--memory internal|external] COMMAND\n");
    for (const SCliCommand& command : commands()) {
        const QString synopsis = QStringLiteral("  %1 %2").arg(command.name, command.arguments);
        if (synopsis.size() < 23)
            text += synopsis.leftJustified(23) + command.summary + QLatin1Char('\n');
        else
            text += synopsis + QLatin1Char('\n') + QString(23, QLatin1Char(' ')) + command.summary + QLatin1Char('\n');
        text += QString(23, QLatin1Char(' ')) + QStringLiteral("e.g. ") + command.example + QLatin1Char('\n');
    }
    return text;
}

int SCli::fail(const QString& message)
{
    m_err << "spoolbox-cli: " << message << '\n';
    m_err.flush();
    return 1;
}

int SCli::usageError()
{
    m_err << usage();
    m_err.flush();
    return 2;
}

int SCli::slotNumber(const QString& text)
{
    bool ok = false;
    const int slot = text.toInt(&ok);
    return ok && slot > 0 && slot <= 200 ? slot : 0;
}

bool SCli::printProgress(int percent, const char*)
{
    static int last = -1;
    if (percent != last) {
        last = percent;
        fprintf(stderr, "\r%3d%%", percent);
        if (percent >= 100)
            fputc('\n', stderr);
        fflush(stderr);
    }
    return true;
}

bool SCli::printAudioProgress(int percent)
{
    return printProgress(percent, "");
}

void SCli::prepareWorkingFolder()
{
    if (!m_workingFolder)
        SGlobals::prepareWorkingFolder();
    m_workingFolder = true;
}

SDeviceHandler* SCli::pedal()
{
    if (m_handler)
        return m_handler;
    prepareWorkingFolder();
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!m_port.isEmpty())
        handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {m_port}));
    stDeviceData record;
    if (handler->detectDevice(false, &record) == nullptr) {
        handler->closePort();
        fail(QStringLiteral("no pedal found") + (m_port.isEmpty() ? QString() : QStringLiteral(" on ") + m_port));
        return nullptr;
    }
    m_handler = handler;
    return m_handler;
}

int SCli::run(const QStringList& arguments)
{
    const QList<SCliCommand> all = commands();
    m_parser.addOptions({kPortOption, kMemoryOption, kHelpOption});
    QStringList known {kPortOption.names().constFirst(), kMemoryOption.names().constFirst(),
                       kHelpOption.names().constFirst()};
    for (const SCliCommand& command : all) {
        for (const QCommandLineOption& option : command.options) {
            if (known.contains(option.names().constFirst()))
                continue; // shared by several commands
            known += option.names().constFirst();
            m_parser.addOption(option);
        }
    }
    // The parser's first word is the program's name.
    if (!m_parser.parse(QStringList {QStringLiteral("spoolbox-cli")} + arguments))
        return usageError();
    if (m_parser.isSet(kHelpOption)) {
        m_out << usage();
        return 0;
    }
    m_port = m_parser.value(kPortOption);
    if (m_parser.isSet(kMemoryOption)) {
        const QString memory = m_parser.value(kMemoryOption);
        if (memory != QLatin1String("internal") && memory != QLatin1String("external"))
            return usageError();
        m_internal = memory == QLatin1String("internal");
    }
    QStringList words = m_parser.positionalArguments();
    if (words.isEmpty())
        return usageError();
    const QString name = words.takeFirst();
    for (const SCliCommand& command : all) {
        if (command.name == name)
            return command.run(*this, words);
    }
    return usageError();
}
