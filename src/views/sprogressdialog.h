#pragma once

#include "device/sevent.h"

#include <QDialog>
#include <QString>

#include <cstddef>
#include <functional>

class QHBoxLayout;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SDeviceManagerThread;
class STextEdit;

// Dialog behind every device operation: posts the operation to the device
// worker, shows its progress and hands its result back to the caller:
//     stFileTransfer transfer {devicePath, localPath};
//     SProgressDialog dialog(SEvent::E_READ_LOOP, &transfer, this);
//     dialog.execProgress();
//     const int result = dialog.intResult();
// The payload stays the caller's and must outlive execProgress(); operations
// that produce more than a result fill it in. It blocks input like a modal
// dialog but is not one: a modal dialog would swallow the main window's close
// button, and closing the window during a transfer must be able to ask, cancel
// and close (see running()).
class SProgressDialog : public QDialog
{
    Q_OBJECT
public:
    SProgressDialog(unsigned int code, SEvent::Payload payload, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    // An operation without payload.
    explicit SProgressDialog(unsigned int code, std::nullptr_t noPayload = nullptr, QWidget* parent = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
    ~SProgressDialog() override;

    int execProgress();
    // For callers that bring the window up to date with what the operation
    // did (a table re-read): run once it has ended, before its failure
    // message, so that the message and the window agree.
    void setBeforeReport(std::function<void()> beforeReport) { m_beforeReport = std::move(beforeReport); }
    int intResult() const { return m_intResult; }
    bool boolResult() const { return m_boolResult; }

    unsigned int code() const { return m_code; }
    QProgressBar* progressBar() const { return m_progressBar; }
    STextEdit* textEdit() const { return m_text; }
    QLabel* busyLabel() const { return m_busyLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // Operations that stop after their current block when asked: Cancel,
    // Escape and the close button all ask.
    static bool isCancellable(unsigned int code);
    bool cancelRequested() const { return m_cancelRequested; }
    // The dialog whose operation runs now, or nullptr.
    static SProgressDialog* running();

Q_SIGNALS:
    void emitProgress(int percentage, QString text);
    void emitFinished(bool finished);

public Q_SLOTS:
    void onOperationFinished(int iData);
    void onOperationFinished(bool bData);
    void onOperationFinished(bool bData, QString text);
    void onProgress(int iPercentage, QString text);
    void onProgress(bool finished);
    void onDeviceRemoved();
    void onCancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(int code);
    // The window the dialog belongs to (its parent's), or nullptr.
    QWidget* ownerWindow() const;

    SDeviceManagerThread* m_worker = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    STextEdit* m_text = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_busyLabel = nullptr;
    QMovie* m_movie = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // Results start as failure: an operation that ends without delivering its
    // result (pedal removed, dialog closed otherwise) is reported as failed.
    int m_intResult = -1;
    bool m_boolResult = false;
    unsigned int m_code = 0;
    bool m_finished = false;
    bool m_started = false; // the operation was handed to the worker
    bool m_cancelRequested = false;
    std::function<void()> m_beforeReport;
    QString m_report; // the failure message held for after m_beforeReport
};
