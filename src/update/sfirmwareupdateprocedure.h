#pragma once

#include "device/stdeviceinfo.h"
#include "update/targetproduct.h"

#include <QByteArray>
#include <QString>

#include <optional>

class AmbermeshClient;
class SUpdatePrompter;

// What a firmware check found, and how the update ended.
struct stFirmwareCheck
{
    enum E_OUTCOME
    {
        E_NO_CONNECTION,        // no targets document
        E_DEVICE_NOT_ANSWERING, // WhoAmI failed
        E_DOCUMENT_UNREADABLE,  // not well-formed, or beyond the parser's limits
        E_DOCUMENT_INVALID,     // an element where another belongs
        E_HARDWARE_NOT_LISTED,
        E_UP_TO_DATE,
        E_NEWER_AVAILABLE,      // check() ends here when there is an update
        E_DECLINED,
        E_BAD_IMAGE_ADDRESS,
        E_DOWNLOAD_FAILED,
        E_NOT_AN_IMAGE,
        E_SAVE_FAILED,
        E_NO_SPACE,
        E_TRANSFER_FAILED,
        E_TRANSFERRED,
    };

    E_OUTCOME outcome = E_NO_CONNECTION;
    stDeviceInfo device;
    QString installed;          // the pedal's firmware version, "%.4x"
    std::optional<TargetProduct> product;
    QString newest;             // the newest revision listed, newer or not
    std::optional<TargetRevision> offered;
    QString detail;             // why it failed, in words
    QString devicePath;         // where the image went (or was meant to go)
    bool partialRemoved = false; // after a failed transfer: the partial file is gone

    bool succeeded() const { return outcome == E_UP_TO_DATE || outcome == E_TRANSFERRED || outcome == E_NEWER_AVAILABLE; }
};

// The firmware update: compares the pedal's firmware with the targets document,
// and on the user's Yes downloads the image and copies it into the pedal's
// firmware folder. Widget-free: it asks and shows through the prompter.
class SFirmwareUpdateProcedure
{
public:
    static constexpr const char* deviceFolder = "/mnt/nandfs/usr/";

    SFirmwareUpdateProcedure(AmbermeshClient& client, const QString& targetsAddress);

    // The check alone: nothing is shown, downloaded (but the document) or written.
    stFirmwareCheck check();
    // Who asked for the check: the user (every ending is told) or the program on
    // its own (a server out of reach is only recorded, so that it is tried again
    // no sooner than the next due check; the caller says so without a box).
    enum E_TRIGGER
    {
        E_ASKED,
        E_AUTOMATIC,
    };

    // The whole procedure, every ending told through the prompter.
    stFirmwareCheck run(SUpdatePrompter& prompter, E_TRIGGER trigger = E_ASKED);

    // A transfer cut short earlier to the pedal now answering: when the kept image
    // is whole, asks to finish it (No removes the cut file from the pedal, so it is
    // never applied at power-up); without it, removes the cut file and says so.
    enum E_RESUME
    {
        E_RESUME_NONE,     // nothing was cut short on this pedal
        E_RESUME_FINISHED, // the whole image is on the pedal now
        E_RESUME_REMOVED,  // the cut file is gone; the pedal keeps its firmware
        E_RESUME_FAILED,   // the cut file is still there: not to be power-cycled
    };
    E_RESUME resumeCutTransfer(SUpdatePrompter& prompter);
    // One line for the pedal described by device when a transfer to it was cut
    // short; empty otherwise.
    static QString cutTransferWarning(const stDeviceInfo& device);

    // The image's file name on the pedal: the address's last path segment when it is
    // a plain name; empty when the address is not http(s) or the name is not plain.
    static QString imageFileName(const QString& imageAddress);
    // Where the downloaded image is kept on this computer.
    static QString localImagePath();

private:
    void download(SUpdatePrompter& prompter, stFirmwareCheck& result);
    void transfer(const QByteArray& image, SUpdatePrompter& prompter, stFirmwareCheck& result);
    // After a failed write: removes what reached the pedal; true when nothing is left.
    bool removeCutFile(const QString& devicePath);
    static void tell(SUpdatePrompter& prompter, const stFirmwareCheck& result);

    AmbermeshClient& m_client;
    QString m_targetsAddress;
};
