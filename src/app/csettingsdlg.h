/*
 * Declares the preferences dialog's widgets, the slots they can be connected to, and plain value
 * fields kept beside them. isModified reports m_modified as it stands, and each widget accessor
 * returns its stored pointer unchanged: null until one has been assigned.
 */
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The preferences: interface language, automatic synchronisation, when to look
// for new pedal firmware, and the two update checks. Edits a working copy; OK
// stores it, Cancel asks when something was changed.
class CSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    // With no parent the dialog is a top-level window of its own.
    explicit CSettingsDlg(QWidget* parent = nullptr);

    // For tests and the screenshot tool.
    QComboBox* languageComboBox() const { return m_languageCombo; }
    QPushButton* autoSyncButton() const { return m_autoSyncButton; }
    QRadioButton* neverRadioButton() const { return m_neverRadio; }
    QRadioButton* startupRadioButton() const { return m_startupRadio; }
    QRadioButton* monthlyRadioButton() const { return m_monthlyRadio; }
    QPushButton* firmwareUpdateButton() const { return m_firmwareButton; }
    QPushButton* softwareUpdateButton() const { return m_softwareButton; }
    QPushButton* resetButton() const { return m_resetButton; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    bool isModified() const { return m_modified; }

public Q_SLOTS:
    void updateDialog();
    bool checkForFirmwareUpdate();
    void checkForSoftwareUpdate();
    void autoSyncOnOff();
    void changeLanguage(int index);
    void setManualUpdate();
    void setStartupUpdate();
    void setMonthlyUpdate();
    void resetToDefaults();
    void onReject();
    void onAccept();

private:
    void buildForm();
    void copyFromRecord();

    // Guarded pointer: it reads null once the widget it points at is destroyed, so it can be
    // tested before use.
    QPointer<QWidget> m_parent;
    QComboBox* m_languageCombo = nullptr;
    QPushButton* m_autoSyncButton = nullptr;
    QRadioButton* m_neverRadio = nullptr;
    QRadioButton* m_startupRadio = nullptr;
    QRadioButton* m_monthlyRadio = nullptr;
    QPushButton* m_firmwareButton = nullptr;
    QPushButton* m_softwareButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    // Every widget pointer starts null, so a caller of the accessors must allow for a form not yet
    // built.
    QDialogButtonBox* m_buttonBox = nullptr;

    // Working copy.
    bool m_autoSync = false;
    int m_language = 0;
    bool m_manualUpdate = false;
    bool m_preserveLoop = false;
    bool m_monthlyUpdate = false;
    // Default-constructed, so null and invalid until a date is assigned.
    QDateTime m_lastCheckedDate;
    bool m_modified = false;
};
