/*
 * Shows the progress of the background analysis in the status bar, with a pause button. Every
 * change of progress or pause state goes through update(), which rewrites the label, the button
 * and its tool tip, and shows the widget only while work remains.
 */
#include "views/sanalysisstatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

SAnalysisStatus::SAnalysisStatus(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SAnalysisStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("SAnalysisStatusText"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("SAnalysisStatusPause"));
    m_button->setAutoRaise(true);
    layout->addWidget(m_label);
    layout->addWidget(m_button);
    // The click only flips the local state and announces it; the analysis itself is paused by
    // whatever listens to pauseRequested.
    connect(m_button, &QToolButton::clicked, this, [this] {
        m_paused = !m_paused;
        update();
        Q_EMIT pauseRequested(m_paused);
    });
    update();
}

void SAnalysisStatus::setProgress(int done, int total)
{
    m_done = done;
    m_total = total;
    update();
}

QString SAnalysisStatus::text() const
{
    return m_label->text();
}

void SAnalysisStatus::update()
{
    // Example: 3 of 3 or 0 of 0 hides the widget, while 2 of 3 shows it.
    const bool working = m_total > 0 && m_done < m_total;
    setVisible(working);
    m_label->setText(m_paused ? tr("Analysis paused: %1 of %2 loops").arg(m_done).arg(m_total)
                              : tr("Analysing loops: %1 of %2").arg(m_done).arg(m_total));
    m_button->setText(m_paused ? tr("Resume") : tr("Pause"));
    m_button->setToolTip(m_paused ? tr("Go on analysing the library's loops")
                                  : tr("Stop analysing the library's loops for now"));
}
