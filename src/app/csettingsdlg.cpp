/*
 * A fixed-size modal preferences dialog over the shared settings record returned by
 * applicationSettings(). The constructor builds the widgets, loads the record and copies its
 * fields into the dialog's own members under the record's lock. Edits change only those members
 * and set m_modified. OK copies them back under the lock and saves. Cancel asks first when
 * m_modified is set, and Yes goes through the same save path. Reset to Defaults is the exception:
 * it resets the shared record itself before copying it back.
 */
#include "app/csettingsdlg.h"

#include "core/slog.h"
#include "core/stsettings.h"
#include "views/cappupdate.h"
#include "views/cfirmwareupdate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Fixed in both directions, with a 100 x 25 minimum, so the combo and the Check Now buttons keep
// one size at the end of their rows.
void fixedButton(QWidget* widget)
{
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    widget->setMinimumSize(100, 25);
}

// Grows across but not down, so labels and radio buttons take the spare width of a row and push
// the fixed buttons to its right end.
void preferredWidth(QWidget* widget)
{
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The dialog has no layout of its own: each box is placed by this rectangle in the dialog's 450 x
// 370 area, and only its contents use a layout.
QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, const QRect& geometry)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}
} // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent), m_parent(parent)
{
    // The widgets must exist before the connects below, which take their pointers.
    buildForm();
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CSettingsDlg::onAccept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CSettingsDlg::onReject);
    connect(m_firmwareButton, &QPushButton::clicked, this, &CSettingsDlg::checkForFirmwareUpdate);
    connect(m_softwareButton, &QPushButton::clicked, this, &CSettingsDlg::checkForSoftwareUpdate);
    connect(m_autoSyncButton, &QPushButton::clicked, this, &CSettingsDlg::autoSyncOnOff);
    connect(m_languageCombo, &QComboBox::currentIndexChanged, this, &CSettingsDlg::changeLanguage);
    connect(m_neverRadio, &QRadioButton::pressed, this, &CSettingsDlg::setManualUpdate);
    connect(m_startupRadio, &QRadioButton::pressed, this, &CSettingsDlg::setStartupUpdate);
    connect(m_monthlyRadio, &QRadioButton::pressed, this, &CSettingsDlg::setMonthlyUpdate);
    connect(m_resetButton, &QPushButton::clicked, this, &CSettingsDlg::resetToDefaults);

    // loadSettings fills the shared record before copyFromRecord reads it, so the dialog starts
    // from the stored values.
    stSettings& record = applicationSettings();
    loadSettings(record);
    copyFromRecord();
    // Cleared after setup, so that Cancel straight after opening closes without asking.
    m_modified = false;
    updateDialog();
}

void CSettingsDlg::buildForm()
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    setFixedSize(450, 370);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QCoreApplication::translate("settingsDialog", "Preferences"));
    // Every string goes under the "settingsDialog" translation context, the same one as the window
    // title.
    auto tr = [](const char* text) { return QCoreApplication::translate("settingsDialog", text); };

    QGroupBox* interface = groupBox(this, "groupBox_3", tr("Interface"), QRect(10, 10, 431, 65));
    auto* interfaceLayout = new QHBoxLayout(interface);
    interfaceLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto* languageLabel = new QLabel(tr("Language:"), interface);
    languageLabel->setObjectName(QStringLiteral("label_2"));
    languageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    preferredWidth(languageLabel);
    m_languageCombo = new QComboBox(interface);
    m_languageCombo->setObjectName(QStringLiteral("languageComboBox"));
    m_languageCombo->addItem(tr("English"));
    // The combo holds a single item, so the only index it can take is 0.
    m_languageCombo->setMaxCount(1);
    m_languageCombo->setMaxVisibleItems(1);
    m_languageCombo->setToolTip(tr("Select language"));
    fixedButton(m_languageCombo);
    interfaceLayout->addWidget(languageLabel);
    interfaceLayout->addWidget(m_languageCombo);

    QGroupBox* sync = groupBox(this, "groupBox_2", tr("Device Synchronization"), QRect(10, 90, 431, 68));
    auto* syncLayout = new QHBoxLayout(sync);
    syncLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto* syncLabel = new QLabel(tr("Auto Synchronize:"), sync);
    syncLabel->setObjectName(QStringLiteral("label"));
    syncLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    preferredWidth(syncLabel);
    m_autoSyncButton = new QPushButton(sync);
    m_autoSyncButton->setObjectName(QStringLiteral("autoSyncButton"));
    fixedButton(m_autoSyncButton);
    syncLayout->addWidget(syncLabel);
    syncLayout->addWidget(m_autoSyncButton);

    QGroupBox* firmware = groupBox(this, "groupBox", tr("Check for Firmware Update"), QRect(10, 170, 431, 68));
    auto* firmwareLayout = new QHBoxLayout(firmware);
    firmwareLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_neverRadio = new QRadioButton(tr("Never"), firmware);
    m_neverRadio->setObjectName(QStringLiteral("neverRadioButton"));
    m_startupRadio = new QRadioButton(tr("On Startup"), firmware);
    m_startupRadio->setObjectName(QStringLiteral("startupRadioButton"));
    m_monthlyRadio = new QRadioButton(tr("Once a Month"), firmware);
    m_monthlyRadio->setObjectName(QStringLiteral("monthlyRadioButton"));
    m_firmwareButton = new QPushButton(tr("Check Now"), firmware);
    m_firmwareButton->setObjectName(QStringLiteral("firmwareUpdateButton"));
    fixedButton(m_firmwareButton);
    for (QRadioButton* radio : {m_neverRadio, m_startupRadio, m_monthlyRadio}) {
        preferredWidth(radio);
        firmwareLayout->addWidget(radio);
    }
    firmwareLayout->addWidget(m_firmwareButton);

    QGroupBox* software = groupBox(this, "groupBox_4", tr("Check for Software Update"), QRect(10, 250, 431, 68));
    auto* softwareLayout = new QHBoxLayout(software);
    softwareLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    // Only the left margin changes; the other margins keep the layout's defaults.
    QMargins margins = softwareLayout->contentsMargins();
    margins.setLeft(11);
    softwareLayout->setContentsMargins(margins);
    // The empty label takes the row's spare width, so this button sits at the right end like the
    // firmware row's button.
    auto* dummy = new QLabel(software);
    dummy->setObjectName(QStringLiteral("label_dummy"));
    preferredWidth(dummy);
    m_softwareButton = new QPushButton(tr("Check Now"), software);
    m_softwareButton->setObjectName(QStringLiteral("softwareUpdateButton"));
    fixedButton(m_softwareButton);
    softwareLayout->addWidget(dummy);
    softwareLayout->addWidget(m_softwareButton);

    m_resetButton = new QPushButton(tr("Reset To Defaults"), this);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    m_resetButton->setGeometry(10, 330, 135, 28);
    // With autoDefault off, pressing Enter while this button has focus does not reset the
    // settings.
    m_resetButton->setAutoDefault(false);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(240, 330, 193, 28);
}

// The record is shared, so the copy is made under its lock. preserveLoop and lastCheckedDate have
// no control here; they are copied all the same.
void CSettingsDlg::copyFromRecord()
{
    stSettings& record = applicationSettings();
    QMutexLocker locker(&record.lock);
    m_autoSync = record.autoSync;
    m_language = record.language;
    m_manualUpdate = record.manualUpdate;
    m_preserveLoop = record.preserveLoop;
    m_monthlyUpdate = record.monthlyUpdate;
    m_lastCheckedDate = record.lastCheckedDate;
}

void CSettingsDlg::updateDialog()
{
    {
        const QSignalBlocker quiet(m_languageCombo);
        // The blocker keeps this call from reaching changeLanguage. qBound clamps a stored index
        // that is out of range to the nearest item.
        m_languageCombo->setCurrentIndex(qBound(0, m_language, m_languageCombo->count() - 1));
    }
    // Monthly wins over manual, and neither flag means On Startup; the three setters below set
    // both flags, so at most one is ever true.
    if (m_monthlyUpdate)
        m_monthlyRadio->setChecked(true);
    else if (m_manualUpdate)
        m_neverRadio->setChecked(true);
    else
        m_startupRadio->setChecked(true);
    m_autoSyncButton->setText(m_autoSync ? QStringLiteral("On") : QStringLiteral("Off"));
}

bool CSettingsDlg::checkForFirmwareUpdate()
{
    // The check stores its date itself, once it has reached the update server.
    CFirmwareUpdate update(this);
    // The result is dropped when this runs from the button's clicked signal.
    return update.checkForUpdate();
}

void CSettingsDlg::checkForSoftwareUpdate()
{
    CAppUpdate update(this);
    update.checkForUpdate();
}

void CSettingsDlg::autoSyncOnOff()
{
    m_autoSync = !m_autoSync;
    m_modified = true;
    updateDialog();
}

void CSettingsDlg::changeLanguage(int index)
{
    // The index is not stored: m_language stays as it was, and updateDialog sets the combo back to
    // it.
    if (index != m_language)
        m_modified = true;
    updateDialog();
}

// Called on the radio's pressed signal. updateDialog is not needed, because the pressed radio
// already shows the choice.
void CSettingsDlg::setManualUpdate()
{
    m_manualUpdate = true;
    m_monthlyUpdate = false;
    m_modified = true;
}

void CSettingsDlg::setStartupUpdate()
{
    m_manualUpdate = false;
    m_monthlyUpdate = false;
    m_modified = true;
}

void CSettingsDlg::setMonthlyUpdate()
{
    m_monthlyUpdate = true;
    m_manualUpdate = false;
    m_modified = true;
}

void CSettingsDlg::resetToDefaults()
{
    // The record in memory is reset at once, whatever the dialog ends with. saveSettings runs only
    // from onAccept.
    resetSettings(applicationSettings());
    copyFromRecord();
    updateDialog();
    // Set so that Cancel after a reset asks whether to keep the defaults.
    m_modified = true;
}

void CSettingsDlg::onAccept()
{
    // The lock covers only the copies. lastCheckedDate is not written back, and saveSettings runs
    // after the lock is released.
    stSettings& record = applicationSettings();
    {
        QMutexLocker locker(&record.lock);
        record.language = m_language;
        record.autoSync = m_autoSync;
        record.manualUpdate = m_manualUpdate;
        record.monthlyUpdate = m_monthlyUpdate;
        record.preserveLoop = m_preserveLoop;
    }
    saveSettings(record);
    SLOG_PLAIN("Preferences saved");
    accept();
}

void CSettingsDlg::onReject()
{
    if (m_modified) {
        // Cancel means cancel: Enter on this question discards the changes too.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Spoolbox HD"), tr("Preferences were modified?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(tr("Changes were made to the Preferences. Do you wish to keep these changes?"));
        box.setDefaultButton(QMessageBox::No);
        // Yes goes through onAccept, which saves and calls accept(). The return keeps reject()
        // from running after it.
        if (box.exec() == QMessageBox::Yes) {
            onAccept();
            return;
        }
    }
    reject();
}
