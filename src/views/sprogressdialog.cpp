/*
 * Runs one device operation behind a small dialog. The constructor picks the title, text and
 * indicator for the operation code and connects the device worker's finish, progress and removal
 * signals through queued connections. It then posts the operation as an SEvent, unless the worker
 * is already busy. execProgress lays out the widgets and, while the operation runs, makes this the
 * running() dialog. It also installs an InputGuard and spins a local event loop that quits when
 * finish() calls done(). Afterwards it enables the owner window, runs the before-report callback
 * and shows any held failure message. A global continue flag carries Cancel to the worker and is
 * reset when a started dialog is destroyed.
 */
#include "views/sprogressdialog.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "views/stextedit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// Bar shows percentages from onProgress. Busy hides the bar and shows an animated label instead.
enum class Indicator
{
    Bar,
    Busy
};

struct Presentation
{
    const char* title;
    const char* text;
    Indicator indicator;
};

// Title, first line and indicator of each operation.
Presentation presentationFor(unsigned int code)
{
    switch (code) {
    case SEvent::E_COPY_LOOPLIST_TO_DEVICE:
    case SEvent::E_COPY_LOOPS_TO_DEVICE:
        // QT_TRANSLATE_NOOP only marks the strings. The constructor translates them with tr() in
        // the SProgressDialog context.
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Copying to device"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Copying to device..."), Indicator::Bar};
    case SEvent::E_UPDATE_LOOP:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Copying to device"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Updating loop..."), Indicator::Busy};
    case SEvent::E_READ_LOOP:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Reading loop from device"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Reading loop from device..."), Indicator::Bar};
    case SEvent::E_CREATE_LOOPLIST:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Creating LoopList"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Creating LoopList..."), Indicator::Busy};
    case SEvent::E_CONNECT:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Connecting to device"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Connecting to device..."), Indicator::Busy};
    case SEvent::E_SYNCHRONIZE:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Synchronize"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Synchronizing..."), Indicator::Busy};
    case SEvent::E_MULTIPLY:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Multiplying"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Multiplying loop..."), Indicator::Bar};
    case SEvent::E_UPDATE_FIRMWARE:
        // The firmware update has no first line: its text comes only from progress messages.
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Updating Firmware"), "", Indicator::Bar};
    case SEvent::E_BACKUP_PEDAL:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Back Up Pedal"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Backing up the device..."), Indicator::Bar};
    case SEvent::E_RESTORE_PEDAL:
        return {QT_TRANSLATE_NOOP("SProgressDialog", "Restore Pedal"),
                QT_TRANSLATE_NOOP("SProgressDialog", "Restoring the device..."), Indicator::Bar};
    default:
        return {"", "", Indicator::Bar};
    }
}
QPointer<SProgressDialog>& runningDialog()
{
    // A function-local static, so running() works across dialogs. The QPointer clears itself if
    // the dialog is destroyed.
    static QPointer<SProgressDialog> dialog;
    return dialog;
}

// While a transfer runs, the user's input reaches only its dialog and the boxes
// and pop-ups that open above it, as under a modal dialog. Close events are not
// input: the main window's close button still reaches the window.
class InputGuard : public QObject
{
public:
    // An application-wide filter sees events for every object before they are delivered. The
    // guard's scope in execProgress therefore limits how long input is blocked.
    explicit InputGuard(QWidget* dialog) : m_dialog(dialog) { qApp->installEventFilter(this); }
    ~InputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
            // Returning true swallows the event. Every other event type, close events included,
            // passes through.
            return !reachable(receiver);
        default:
            return false;
        }
    }

private:
    // For example, a click on the main window is blocked: that window is not the dialog, not modal
    // and not a popup. A click on a modal QMessageBox opened during the operation passes. Once the
    // dialog is gone, everything passes.
    bool reachable(QObject* receiver) const
    {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget) // a window handle passes its input on to its widgets; actions are not reachable
            return receiver->isWindowType();
        const QWidget* window = widget->window();
        return !m_dialog || window == m_dialog || window->isModal() || window->windowType() == Qt::Popup;
    }

    QPointer<QWidget> m_dialog;
};
} // namespace

SProgressDialog* SProgressDialog::running()
{
    return runningDialog();
}

SProgressDialog::SProgressDialog(unsigned int code, std::nullptr_t, QWidget* parent, Qt::WindowFlags flags)
    : SProgressDialog(code, SEvent::Payload(), parent, flags)
{
}

SProgressDialog::SProgressDialog(unsigned int code, SEvent::Payload payload, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_code(code)
{
    // The dialog is 400 by 150, so the text and bar widths in execProgress come to 380.
    setFixedSize(400, 150);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_mainLayout = new QVBoxLayout(this);
    // STextEdit gets no parent here. It is adopted when execProgress adds it to the layout.
    m_text = new STextEdit;
    m_progressBar = new QProgressBar(this);

    const Presentation look = presentationFor(code);
    setWindowTitle(tr(look.title));
    m_text->setText(*look.text ? tr(look.text) : QString());
    if (look.indicator == Indicator::Busy) {
        m_busyLabel = new QLabel(this);
        // Only busy-style operations get the label and movie. Whether the GIF could be read is
        // checked in execProgress.
        m_movie = new QMovie(QStringLiteral(":/images/progress.gif"), QByteArray(), this);
        m_movie->setCacheMode(QMovie::CacheAll);
        m_busyLabel->setFixedSize(32, 32);
        m_movie->setScaledSize(m_busyLabel->size());
        m_busyLabel->setAlignment(Qt::AlignCenter);
    }
    if (isCancellable(code)) {
        m_cancelButton = new QPushButton(tr("Cancel"), this);
        m_cancelButton->setObjectName(QStringLiteral("SProgressDialogPushButtonCancel"));
    }

    m_worker = SDeviceManagerThread::instance();
    // The worker's signals are queued, so each slot runs from this dialog's event loop. A result
    // therefore ends the local loop in execProgress.
    connect(m_worker, qOverload<int>(&SDeviceManagerThread::operationFinished), this,
            qOverload<int>(&SProgressDialog::onOperationFinished), Qt::QueuedConnection);
    connect(m_worker, qOverload<bool>(&SDeviceManagerThread::operationFinished), this,
            qOverload<bool>(&SProgressDialog::onOperationFinished), Qt::QueuedConnection);
    connect(m_worker, qOverload<bool, QString>(&SDeviceManagerThread::operationFinished), this,
            qOverload<bool, QString>(&SProgressDialog::onOperationFinished), Qt::QueuedConnection);
    connect(m_worker, &SDeviceManagerThread::progress, this, qOverload<int, QString>(&SProgressDialog::onProgress),
            Qt::QueuedConnection);
    // Lets other code report progress or an end through the dialog's own queue. emitFinished ends
    // the dialog with code 1, while the worker's results end it with 0.
    connect(this, &SProgressDialog::emitProgress, this, qOverload<int, QString>(&SProgressDialog::onProgress),
            Qt::QueuedConnection);
    connect(this, &SProgressDialog::emitFinished, this, qOverload<bool>(&SProgressDialog::onProgress),
            Qt::QueuedConnection);
    // A pedal that goes away ends the operation as failed.
    connect(m_worker, &SDeviceManagerThread::deviceRemoved, this, &SProgressDialog::onDeviceRemoved,
            Qt::QueuedConnection);

    // One device operation at a time: one asked for while another runs (the
    // window stays alive meanwhile) ends at once as failed instead of nesting.
    if (m_worker->isBusy()) {
        // m_finished makes execProgress skip its loop. The results keep their failure defaults,
        // and m_started stays false.
        SLOG_WARN("Operation %u not started: another device operation is running", code);
        m_finished = true;
        return;
    }
    m_started = true;
    // The payload stays the caller's, and the worker reads and fills it through this event.
    QCoreApplication::postEvent(m_worker, new SEvent(static_cast<int>(code), payload));
}

SProgressDialog::~SProgressDialog()
{
    // A dialog that was refused never ran: the running one keeps its Cancel.
    if (m_started)
        SGlobals::continueOperation() = true;
}

int SProgressDialog::execProgress()
{
    const int fixedWidth = static_cast<int>(0.95 * width());
    m_text->setFixedWidth(fixedWidth);
    m_progressBar->setFixedWidth(fixedWidth);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_progressBar);

    m_mainLayout->setContentsMargins(5, 5, 5, 5);
    m_mainLayout->setSpacing(10);
    // The spacers above and below keep the text and indicator centred vertically.
    m_mainLayout->addItem(new QSpacerItem(width(), height(), QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_text->setAlignment(Qt::AlignCenter);
    m_mainLayout->addWidget(m_text, 0, Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);
    if (m_busyLabel) {
        row->addWidget(m_busyLabel);
        m_progressBar->hide();
        // An unreadable GIF hides the label rather than leaving an empty box.
        if (m_movie->isValid()) {
            m_busyLabel->setMovie(m_movie);
            m_movie->start();
        } else {
            m_busyLabel->hide();
        }
    }
    m_mainLayout->addLayout(row);
    m_mainLayout->addItem(new QSpacerItem(width(), height(), QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (m_cancelButton) {
        m_mainLayout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
        connect(m_cancelButton, &QPushButton::clicked, this, &SProgressDialog::onCancelClicked);
        m_cancelButton->setEnabled(true);
    }

    if (!m_finished) {
        // The previous running dialog is put back afterwards, so running() never points at a
        // dialog whose loop has ended.
        QPointer<SProgressDialog> outer = runningDialog();
        runningDialog() = this;
        InputGuard guard(this);
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        show();
        activateWindow();
        // If the result arrived already, done() has emitted finished before the loop began, and
        // exec would never return.
        if (!m_finished)
            loop.exec(QEventLoop::DialogExec);
        runningDialog() = outer;
    }
    // Leaves the owner window enabled once the operation is over.
    if (QWidget* window = ownerWindow())
        window->setEnabled(true);
    // The callback updates the window first. Then the failure text that onOperationFinished held
    // back is shown, so the two agree.
    if (m_beforeReport) {
        m_beforeReport();
        if (!m_report.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, tr("Operation failed."), m_report, QMessageBox::Ok, ownerWindow(),
                            Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            box.exec();
        }
    }
    // This is the code given to done(): 0 for worker results and removal, 1 for emitFinished.
    return result();
}

QWidget* SProgressDialog::ownerWindow() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void SProgressDialog::finish(int code)
{
    // Set before done(), so closing and Escape behave normally from then on, and a late Cancel is
    // ignored.
    m_finished = true;
    done(code);
}

void SProgressDialog::onOperationFinished(int iData)
{
    m_intResult = iData;
    finish(0);
}

void SProgressDialog::onOperationFinished(bool bData)
{
    m_boolResult = bData;
    finish(0);
}

// Without a before-report callback, a non-empty failure text is shown at once, and this slot waits
// on that box before finishing. With the callback, the text is kept for execProgress.
void SProgressDialog::onOperationFinished(bool bData, QString text)
{
    m_boolResult = bData;
    if (m_beforeReport) {
        m_report = text;
    } else if (!text.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Operation failed."), text, QMessageBox::Ok,
                        ownerWindow(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.exec();
    }
    finish(0);
}

void SProgressDialog::onProgress(int iPercentage, QString text)
{
    m_progressBar->setValue(iPercentage);
    if (!text.isEmpty())
        m_text->setText(text);
}

void SProgressDialog::onProgress(bool finished)
{
    // Any end reported this way finishes the dialog with code 1, whatever the flag says.
    Q_UNUSED(finished);
    finish(1);
}

void SProgressDialog::onDeviceRemoved()
{
    // A firmware download runs on its own thread: its owner stops it, and the
    // dialog stays until the thread has reported its end.
    if (m_code == SEvent::E_UPDATE_FIRMWARE)
        return;
    // Ends the dialog with boolResult false. intResult keeps -1 unless a result came earlier.
    onOperationFinished(false);
}

// Only these codes get a Cancel button. Escape and the close button then ask for a stop rather
// than doing nothing.
bool SProgressDialog::isCancellable(unsigned int code)
{
    return code == SEvent::E_READ_LOOP || code == SEvent::E_COPY_LOOPS_TO_DEVICE ||
           code == SEvent::E_COPY_LOOPLIST_TO_DEVICE || code == SEvent::E_SYNCHRONIZE ||
           code == SEvent::E_BACKUP_PEDAL || code == SEvent::E_RESTORE_PEDAL;
}

void SProgressDialog::onCancelClicked()
{
    if (m_finished)
        return;
    // The worker stops after the block in flight and leaves that slot as it
    // was; the dialog stays until it has.
    SGlobals::continueOperation() = false;
    m_cancelRequested = true;
    if (m_cancelButton) {
        m_cancelButton->setEnabled(false);
        m_cancelButton->setText(tr("Cancelling..."));
    }
}

void SProgressDialog::closeEvent(QCloseEvent* event)
{
    // The operation runs inside this dialog's loop: it closes when the operation
    // ends. Closing a transfer that can stop asks it to.
    if (!m_finished) {
        if (isCancellable(m_code))
            onCancelClicked();
        // Ignoring the event keeps the dialog and its event loop alive until the worker reports
        // its end.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !m_finished) {
        if (isCancellable(m_code))
            onCancelClicked();
        // Escape is consumed here, so QDialog's default reject() never closes the dialog
        // mid-operation.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
