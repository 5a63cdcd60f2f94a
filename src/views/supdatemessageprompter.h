#pragma once

#include "update/supdateprompter.h"

#include <QPointer>
#include <QWidget>

// The update procedures' questions and messages as modal message boxes on the
// given window, and the firmware download behind the progress dialog.
class SUpdateMessagePrompter : public SUpdatePrompter
{
public:
    explicit SUpdateMessagePrompter(QWidget* parent, Qt::WindowFlags boxFlags = Qt::WindowFlags());

    void inform(E_ICON icon, const QString& title, const QString& text) override;
    bool ask(const QString& title, const QString& text) override;
    void runDownload(DownloadImageThread& thread, const QString& version) override;
    void openWebPage(const QString& address) override;

private:
    QPointer<QWidget> m_parent;
    Qt::WindowFlags m_boxFlags;
};
