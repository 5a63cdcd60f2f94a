/*
 * Shows the update procedures' messages as modal QMessageBox boxes on a guarded parent window,
 * using the caller's window flags plus Qt::Dialog. It also runs a firmware download under an
 * SProgressDialog. runDownload ties the thread to the dialog through two sinks and a
 * device-removal connection, and runs the dialog only if the thread starts. Afterwards it always
 * disconnects, stops, joins and clears the sinks, so no callback outlives the dialog held on the
 * stack.
 */
#include "views/supdatemessageprompter.h"

#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "update/downloadimagethread.h"
#include "views/sprogressdialog.h"
#include "views/stextedit.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

SUpdateMessagePrompter::SUpdateMessagePrompter(QWidget* parent, Qt::WindowFlags boxFlags)
    : m_parent(parent), m_boxFlags(boxFlags)
{
}

void SUpdateMessagePrompter::inform(E_ICON icon, const QString& title, const QString& text)
{
    // Any E_ICON other than warning or information gets no icon.
    const QMessageBox::Icon look = icon == E_WARNING       ? QMessageBox::Warning
                                   : icon == E_INFORMATION ? QMessageBox::Information
                                                           : QMessageBox::NoIcon;
    QMessageBox box(look, title, text, QMessageBox::Ok, m_parent, m_boxFlags | Qt::Dialog);
    box.setModal(true);
    box.exec();
}

bool SUpdateMessagePrompter::ask(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_parent,
                    m_boxFlags | Qt::Dialog);
    box.setModal(true);
    // Any outcome other than Yes counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

void SUpdateMessagePrompter::runDownload(DownloadImageThread& thread, const QString& version)
{
    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr, m_parent);
    // The version is escaped because the text edit gets rich text; progress lines are appended
    // after a "<br>".
    const QString heading = QObject::tr("Downloading firmware version %1...").arg(version.toHtmlEscaped());
    dialog.textEdit()->setText(heading);
    // The thread reaches the dialog only through its signals, queued to this thread;
    // it is joined below, before the dialog goes.
    SProgressDialog* target = &dialog;
    thread.setProgressSink([target, heading](int percentage, const QString& text) {
        Q_EMIT target->emitProgress(percentage, heading + QStringLiteral("<br>") + text);
    });
    thread.setFinishedSink([target] { Q_EMIT target->emitFinished(true); });
    // A pedal that goes away ends the download; the dialog closes when the thread reports.
    const QMetaObject::Connection removal = QObject::connect(
        SDeviceManagerThread::instance(), &SDeviceManagerThread::deviceRemoved, &dialog,
        [&thread] { thread.requestStop(); });
    if (thread.start())
        dialog.execProgress();
    // Disconnected first, so a removal after the download cannot reach the thread.
    QObject::disconnect(removal);
    // Needed when the dialog ended while the thread still ran; the thread is then joined before
    // the dialog is destroyed.
    thread.requestStop();
    thread.waitForStop();
    // Cleared so the thread no longer holds lambdas pointing at the dialog that is about to go out
    // of scope.
    thread.setProgressSink({});
    thread.setFinishedSink({});
}

void SUpdateMessagePrompter::openWebPage(const QString& address)
{
    // fromUserInput accepts an address without a scheme, such as a bare host name.
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}
