/*
 * Checks whether a newer build of the application is listed in a targets XML document and tells
 * the user. check() downloads the document, parses it into products, finds the one whose family
 * and product ids match, and looks for a revision newer than the installed version, turning each
 * way this can end into one stAppCheck outcome. run() performs check() and shows one message per
 * outcome through the prompter; only a newer version leads to a question.
 */
#include "update/sappupdateprocedure.h"

#include "core/slog.h"
#include "update/filedownloader.h"
#include "update/supdateprompter.h"
#include "update/targetsinfodownloadthread.h"
#include "update/targetsparser.h"
#include "update/versioncompare.h"
#include "update/xmlparseexception.h"

SAppUpdateProcedure::SAppUpdateProcedure(const QString& targetsAddress, quint16 installedVersion,
                                         const QString& installedText)
    : m_targetsAddress(targetsAddress), m_installed(installedVersion), m_installedText(installedText)
{
}

stAppCheck SAppUpdateProcedure::check()
{
    SLOG_SCOPE();
    stAppCheck result;
    result.installed = m_installedText;
    // downloadTargets() is called directly and returns the document, or null with failureText()
    // holding the reason.
    TargetsInfoDownloadThread targets({m_targetsAddress});
    const std::unique_ptr<QByteArray> document = targets.downloadTargets(m_targetsAddress);
    if (!document) {
        result.outcome = stAppCheck::E_NO_CONNECTION;
        result.detail = targets.failureText();
        return result;
    }
    SLOG_PLAIN("Download of targets XML file succeeded.");
    std::unique_ptr<QList<TargetProduct>> products;
    // Malformed XML throws and is reported with the parser's message; a null result without a
    // throw is E_DOCUMENT_UNREADABLE, and parseTargets() is given detail to fill.
    try {
        products = parseTargets(*document, &result.detail);
    } catch (const XmlParseException& error) {
        result.outcome = stAppCheck::E_DOCUMENT_INVALID;
        result.detail = error.message();
        return result;
    }
    if (!products) {
        result.outcome = stAppCheck::E_DOCUMENT_UNREADABLE;
        return result;
    }
    const TargetProduct* product = nullptr;
    // The first product matching both ids is used; if none matches, the result is E_NOT_LISTED.
    for (const TargetProduct& each : std::as_const(*products)) {
        if (each.familyId == familyId && each.productId == productId) {
            product = &each;
            break;
        }
    }
    if (!product) {
        result.outcome = stAppCheck::E_NOT_LISTED;
        return result;
    }
    // The newest version is recorded whatever the installed version, so an up-to-date result still
    // carries it.
    if (const std::optional<TargetRevision> newest = newestRevision(*product))
        result.newest = newest->version;
    // Only the presence of a newer revision decides between the two final outcomes.
    result.offered = findNewerRevision(*product, m_installed, 3);
    result.outcome = result.offered ? stAppCheck::E_NEWER_AVAILABLE : stAppCheck::E_UP_TO_DATE;
    return result;
}

stAppCheck SAppUpdateProcedure::run(SUpdatePrompter& prompter, const QString& productPage)
{
    using P = SUpdatePrompter;
    const stAppCheck result = check();
    switch (result.outcome) {
    case stAppCheck::E_NO_CONNECTION:
        prompter.inform(P::E_WARNING, QStringLiteral("Internet Connection Error"),
                        QStringLiteral("There was an error connecting to the internet to check for updates. Please "
                                       "check your internet connection and try again."));
        break;
    case stAppCheck::E_DOCUMENT_UNREADABLE:
        prompter.inform(P::E_WARNING, QStringLiteral("Software Download Failed"),
                        QStringLiteral("There was an error downloading the software update. Please check your "
                                       "internet connection and try again."));
        break;
    case stAppCheck::E_DOCUMENT_INVALID:
        prompter.inform(P::E_WARNING, QStringLiteral("Targets File Error"),
                        QStringLiteral("The targets XML file could not be read: %1.").arg(result.detail));
        break;
    case stAppCheck::E_NOT_LISTED:
        prompter.inform(P::E_WARNING, QStringLiteral("Targets File Error"),
                        QStringLiteral("There was an error finding your software in the targets XML file. Please "
                                       "contact Vantorra for suuport."));
        break;
    case stAppCheck::E_UP_TO_DATE:
        prompter.inform(P::E_INFORMATION, QStringLiteral("No New Updates Available"),
                        QStringLiteral("There are no new updates available for your SpoolboxHD software at this "
                                       "time."));
        break;
    case stAppCheck::E_NEWER_AVAILABLE:
        // The page opens only when the user agrees and productPage is an http or https address;
        // otherwise nothing more happens.
        if (prompter.ask(QStringLiteral("Update Found"),
                         QStringLiteral("A new version ") + result.offered->version
                             + QStringLiteral(" is available.\nWould you like to go to the website now and download "
                                              "it?"))
            && FileDownloader::isWebAddress(productPage))
            prompter.openWebPage(productPage);
        break;
    }
    return result;
}
