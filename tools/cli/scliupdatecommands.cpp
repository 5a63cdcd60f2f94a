/*
 * Registers the "firmware" and "app" commands, which run the program's firmware and app update
 * procedures against a targets document and report the result on the terminal. A TerminalPrompter
 * takes the place of the dialog: it prints the procedures' messages on standard output, answers
 * their yes/no questions from --yes or from a line of standard input, and shows download progress
 * on standard error. Firmware check and update both need the pedal's device handler; update first
 * deals with any transfer cut short and runs the full procedure only when there was none. Failures
 * of either check become one error line made of an outcome name and the server's detail.
 */
#include "scliupdatecommands.h"

#include "device/sdevicehandler.h"
#include "update/downloadimagethread.h"
#include "update/sappupdateprocedure.h"
#include "update/sfirmwareupdateprocedure.h"
#include "update/supdateprompter.h"
#include "update/supdatesettings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {
// Shared by firmware and app; names().constFirst() gives "json", the key passed to cli.isSet and
// cli.value.
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the result as JSON (see spoolbox-cli(1))"));
const QCommandLineOption kYesOption(QStringLiteral("yes"), QStringLiteral("update without asking first"));
// Takes a value; when it is absent or empty, targetsAddress falls back to the settings' address.
const QCommandLineOption kTargetsOption(QStringLiteral("targets-url"),
                                        QStringLiteral("the targets document to use instead of the settings' one"),
                                        QStringLiteral("URL"));

// Both an option that was left out and an empty "--targets-url=" give the address stored in the
// update settings.
QString targetsAddress(const SCli& cli)
{
    const QString given = cli.value(kTargetsOption.names().constFirst());
    return given.isEmpty() ? SUpdateSettings::targetsAddress() : given;
}

// Messages on the terminal; the question is answered by --yes or on standard input.
class TerminalPrompter : public SUpdatePrompter
{
public:
    // With yes set, every call to ask answers true for the whole life of this prompter.
    TerminalPrompter(SCli& cli, bool yes) : m_cli(cli), m_yes(yes) {}

    void inform(E_ICON icon, const QString& title, const QString& text) override
    {
        // A warning is the window's wording of a failure ("check your internet
        // connection"); the tool's one error line names the cause instead.
        if (icon == E_WARNING)
            return;
        // An empty title prints only the text. Newlines become spaces so each message stays on one
        // terminal line: title "Update" and text "Done\nRestart" print "Update: Done Restart".
        m_cli.out() << (title.isEmpty() ? QString() : title + QStringLiteral(": ")) << QString(text).replace('\n', ' ')
                    << '\n';
        m_cli.out().flush();
    }

    bool ask(const QString& title, const QString& text) override
    {
        // The question is printed even with --yes, so the output still shows what was agreed to.
        m_cli.out() << title << ": " << QString(text).replace('\n', ' ') << " [y/N] ";
        if (m_yes) {
            m_cli.out() << "yes (--yes)\n";
            m_cli.out().flush();
            return true;
        }
        m_cli.out().flush();
        // At most 63 characters of the answer are read; anything longer stays on standard input
        // and is read by the next question.
        char line[64] = {};
        // End of input or a read error counts as no; the newline closes the prompt line that was
        // left open.
        if (!fgets(line, sizeof line, stdin)) {
            m_cli.out() << '\n';
            return false;
        }
        // Only "y" or "yes", in any letter case and with surrounding spaces trimmed, accept. An
        // empty line or anything else declines, matching the [y/N] default.
        const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    }

    void runDownload(DownloadImageThread& thread, const QString& version) override
    {
        // Download messages go to standard error, so standard output carries only the procedure's
        // messages and answers.
        m_cli.err() << "downloading firmware " << version << '\n';
        m_cli.err().flush();
        // Each report goes to SCli::printProgress with an empty label; the thread's own text is
        // dropped.
        thread.setProgressSink([](int percentage, const QString&) { SCli::printProgress(percentage, ""); });
        // Blocks until the thread stops; when start returns false there is nothing to wait for.
        if (thread.start())
            thread.waitForStop();
        thread.setProgressSink({});
        // Ends the progress output with a newline written straight to stderr, not through
        // cli.err().
        fputc('\n', stderr);
    }

private:
    // A reference: the SCli must outlive the prompter, which here lives only inside
    // firmwareUpdate.
    SCli& m_cli;
    bool m_yes;
};

// Gives each outcome a fixed hyphenated name for error lines; a value matching none of the cases
// returns "unknown".
const char* outcomeName(stFirmwareCheck::E_OUTCOME outcome)
{
    switch (outcome) {
    case stFirmwareCheck::E_NO_CONNECTION: return "no-connection";
    case stFirmwareCheck::E_DEVICE_NOT_ANSWERING: return "pedal-not-answering";
    case stFirmwareCheck::E_DOCUMENT_UNREADABLE: return "targets-unreadable";
    case stFirmwareCheck::E_DOCUMENT_INVALID: return "targets-invalid";
    case stFirmwareCheck::E_HARDWARE_NOT_LISTED: return "pedal-not-listed";
    case stFirmwareCheck::E_UP_TO_DATE: return "up-to-date";
    case stFirmwareCheck::E_NEWER_AVAILABLE: return "newer-available";
    case stFirmwareCheck::E_DECLINED: return "declined";
    case stFirmwareCheck::E_BAD_IMAGE_ADDRESS: return "bad-image-address";
    case stFirmwareCheck::E_DOWNLOAD_FAILED: return "download-failed";
    case stFirmwareCheck::E_NOT_AN_IMAGE: return "not-an-image";
    case stFirmwareCheck::E_SAVE_FAILED: return "save-failed";
    case stFirmwareCheck::E_NO_SPACE: return "no-space";
    case stFirmwareCheck::E_TRANSFER_FAILED: return "transfer-failed";
    case stFirmwareCheck::E_TRANSFERRED: return "transferred";
    }
    return "unknown";
}

// The reason a check failed, for the message on standard error.
QString checkFailure(const QString& what, const QString& detail)
{
    // For example, what "download-failed" with detail "404" gives "download-failed: 404"; an empty
    // detail leaves only what.
    return detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
}

// Why a check or an update stopped, the same words for both: the server's answer
// (404, an HTML page, a document that does not parse, a refused address), not a guess.
QString failureText(const stFirmwareCheck& result)
{
    // Only E_NO_CONNECTION has wording of its own; every other outcome is reported by its
    // outcomeName.
    return result.outcome == stFirmwareCheck::E_NO_CONNECTION
               ? checkFailure(QStringLiteral("no targets file"), result.detail)
               : checkFailure(QString::fromLatin1(outcomeName(result.outcome)), result.detail);
}

// Compares installed and newest firmware through the procedure's check and prints them as three
// aligned lines or, with json, as an indented object. Returns 0 only after a successful check.
int firmwareCheck(SCli& cli, bool json)
{
    SDeviceHandler* handler = cli.pedal();
    // Without a handler it returns 1 and prints nothing here.
    if (!handler)
        return 1;
    SFirmwareUpdateProcedure procedure(handler->client(), targetsAddress(cli));
    const stFirmwareCheck result = procedure.check();
    const bool newer = result.outcome == stFirmwareCheck::E_NEWER_AVAILABLE;
    // The cut-transfer warning is noted before the result is judged, so it is shown even when the
    // check then fails.
    if (const QString warning = SFirmwareUpdateProcedure::cutTransferWarning(result.device); !warning.isEmpty())
        cli.note(warning);
    // Every unsuccessful outcome ends here with one error line; nothing below is printed for it.
    if (!result.succeeded())
        return cli.fail(failureText(result));
    if (json) {
        // When result.product is unset, "product" is an empty string.
        QJsonObject object {{QStringLiteral("installed"), result.installed},
                            {QStringLiteral("newest"), result.newest},
                            {QStringLiteral("newer"), newer},
                            {QStringLiteral("product"), result.product ? result.product->name : QString()}};
        // offered is dereferenced only in the newer case, so imageUrl appears only when a newer
        // image exists.
        if (newer)
            object.insert(QStringLiteral("imageUrl"), result.offered->imageUrl);
        cli.out() << QJsonDocument(object).toJson(QJsonDocument::Indented);
    } else {
        // An empty newest version is shown as "-".
        cli.out() << "installed " << result.installed << '\n'
                  << "newest    " << (result.newest.isEmpty() ? QStringLiteral("-") : result.newest) << '\n'
                  << "newer     " << (newer ? "yes" : "no") << '\n';
    }
    return 0;
}

// Deals with a transfer cut short before anything else, then runs the whole update with the
// terminal prompter. Both a completed transfer and a pedal that is already up to date return 0.
int firmwareUpdate(SCli& cli, bool yes)
{
    SDeviceHandler* handler = cli.pedal();
    if (!handler)
        return 1;
    TerminalPrompter prompter(cli, yes);
    SFirmwareUpdateProcedure procedure(handler->client(), targetsAddress(cli));
    // A transfer cut short on this pedal is finished (or its cut file removed) first.
    switch (procedure.resumeCutTransfer(prompter)) {
    // Only this case goes on to the normal update below.
    case SFirmwareUpdateProcedure::E_RESUME_NONE:
        break;
    // Finishing or removing the cut transfer is the whole run: no new update is tried in the same
    // invocation.
    case SFirmwareUpdateProcedure::E_RESUME_FINISHED:
    case SFirmwareUpdateProcedure::E_RESUME_REMOVED:
        return 0;
    // The incomplete file is still on the pedal, so the message warns against power-cycling and
    // asks for the command to be run again.
    case SFirmwareUpdateProcedure::E_RESUME_FAILED:
        return cli.fail(QStringLiteral("the transfer cut short could not be finished and its incomplete file is still "
                                       "on the pedal: do not power-cycle it; reconnect it and run firmware update "
                                       "again"));
    }
    // Reached only when no transfer was cut short.
    const stFirmwareCheck result = procedure.run(prompter);
    switch (result.outcome) {
    case stFirmwareCheck::E_TRANSFERRED:
    case stFirmwareCheck::E_UP_TO_DATE:
        return 0;
    // A declined question gets its own message stating that nothing was written, instead of the
    // outcome name.
    case stFirmwareCheck::E_DECLINED:
        return cli.fail(QStringLiteral("update declined; nothing was written to the pedal"));
    default:
        return cli.fail(failureText(result));
    }
}

// Checks the program's own installed version against the targets document; no pedal is needed.
int appCheck(SCli& cli, bool json)
{
    SAppUpdateProcedure procedure(targetsAddress(cli), SUpdateSettings::installedAppVersion(),
                                  SUpdateSettings::installedAppVersionText());
    const stAppCheck result = procedure.check();
    if (!result.succeeded()) {
        // Any failing outcome other than the three named ones is reported as "targets file
        // unreadable".
        const char* what = result.outcome == stAppCheck::E_NO_CONNECTION       ? "no targets file"
                           : result.outcome == stAppCheck::E_NOT_LISTED        ? "the program is not listed"
                           : result.outcome == stAppCheck::E_DOCUMENT_INVALID ? "targets file invalid"
                                                                               : "targets file unreadable";
        return cli.fail(checkFailure(QString::fromLatin1(what), result.detail));
    }
    const bool newer = result.outcome == stAppCheck::E_NEWER_AVAILABLE;
    if (json) {
        QJsonObject object {{QStringLiteral("installed"), result.installed},
                            {QStringLiteral("newest"), result.newest},
                            {QStringLiteral("newer"), newer}};
        // The product page address is added only when a newer version exists.
        if (newer)
            object.insert(QStringLiteral("page"), SUpdateSettings::productPageAddress());
        cli.out() << QJsonDocument(object).toJson(QJsonDocument::Indented);
    } else {
        cli.out() << "installed " << result.installed << '\n'
                  << "newest    " << (result.newest.isEmpty() ? QStringLiteral("-") : result.newest) << '\n'
                  << "newer     " << (newer ? "yes" : "no") << '\n';
        if (newer)
            cli.out() << "page      " << SUpdateSettings::productPageAddress() << '\n';
    }
    return 0;
}
} // namespace

// Two commands, firmware and app. Each handler gets the words that follow the command name and
// returns the exit status.
QList<SCliCommand> SCliUpdateCommands::commands()
{
    return {
        {QStringLiteral("firmware"), QStringLiteral("check|update [--json] [--yes] [--targets-url URL]"),
         QStringLiteral("compare the pedal's firmware with the update server; update copies a newer image "
                        "onto the pedal (asks first unless --yes)"),
         QStringLiteral("spoolbox-cli firmware check --json"),
         {kJsonOption, kYesOption, kTargetsOption},
         [](SCli& cli, const QStringList& words) {
             // Exact one-word matches come first. --json affects only check and --yes affects only
             // update; each is ignored by the other.
             if (words == QStringList {QStringLiteral("check")})
                 return firmwareCheck(cli, cli.isSet(kJsonOption.names().constFirst()));
             if (words == QStringList {QStringLiteral("update")})
                 return firmwareUpdate(cli, cli.isSet(kYesOption.names().constFirst()));
             // No words or several words go to wrongWords; a single unknown word gets a usage
             // error that quotes it through SCli::printable.
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("check|update")}, words);
             return cli.usageError(QStringLiteral("check or update, not '%1'").arg(SCli::printable(words.at(0))));
         }},
        {QStringLiteral("app"), QStringLiteral("check [--json] [--targets-url URL]"),
         QStringLiteral("is there a newer version of Spoolbox HD?"), QStringLiteral("spoolbox-cli app check"),
         {kJsonOption, kTargetsOption},
         [](SCli& cli, const QStringList& words) {
             // app takes exactly one word, and that word must be "check".
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("check")}, words);
             if (words.at(0) != QLatin1String("check"))
                 return cli.usageError(QStringLiteral("check, not '%1'").arg(SCli::printable(words.at(0))));
             return appCheck(cli, cli.isSet(kJsonOption.names().constFirst()));
         }},
    };
}
