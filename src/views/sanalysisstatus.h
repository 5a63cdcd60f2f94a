#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The background analysis in the status bar: how far it is, and a button to
// pause and resume it. Hidden while there is nothing to analyse.
class SAnalysisStatus : public QWidget
{
    Q_OBJECT
public:
    explicit SAnalysisStatus(QWidget* parent = nullptr);

    void setProgress(int done, int total);
    bool isPaused() const { return m_paused; }
    QString text() const;

Q_SIGNALS:
    void pauseRequested(bool pause);

private:
    void update();

    QLabel* m_label = nullptr;
    QToolButton* m_button = nullptr;
    int m_done = 0;
    int m_total = 0;
    bool m_paused = false;
};
