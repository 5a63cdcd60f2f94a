#pragma once

// Shared by the firmware, application and command-line update tests: a virtual
// pedal with a firmware folder, and the documents and images the local update
// server hands out.

#include "pedalfixture.h"
#include "spedalsimulator.h"
#include "updateserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace UpdateFixture {

// The pedal's identity in every document: family 0x10, the Alto HD's device id,
// firmware 0x1203 (joined version "1203", which 1.02.03 equals and 1.3.0 beats).
constexpr quint16 familyId = 0x10;
constexpr quint16 firmwareVersion = 0x1203;

// The pedal of the update tests: the internal memory only, with the identity above.
using Pedal = PedalFixture;

inline std::unique_ptr<Pedal> startPedal(quint32 internalCapacityKiB = 64 * 1024)
{
    auto pedal = std::make_unique<Pedal>(QStringLiteral("Ostino Alto HD"), false, internalCapacityKiB);
    pedal->config.familyId = familyId;
    pedal->config.firmwareVersion = firmwareVersion;
    if (!pedal->serve())
        return nullptr;
    return pedal;
}

inline quint16 deviceId()
{
    SPedalConfig config;
    return config.effectiveDeviceId();
}

// A firmware image: an archive whose first entry lies below mnt/.
inline QByteArray image(int size = 60000)
{
    QByteArray bytes("mnt/nandfs/usr/bin/looper");
    while (bytes.size() < size)
        bytes.append(char((bytes.size() * 31 + 7) & 0xFF));
    return bytes;
}

struct Revision
{
    QString version;
    QString imageUrl;
};

// A targets document with the pedal's product, a decoy of its family, and the program.
inline QByteArray document(const QList<Revision>& firmware, const QString& appVersion = QStringLiteral("2.5.0"),
                           int productId = -1, int appProductId = 7)
{
    QString revisions;
    for (const Revision& each : firmware)
        revisions += QStringLiteral("<Revision Version=\"%1\" ReleaseDate=\"2026-11-30\" ImageUrl=\"%2\"/>")
                         .arg(each.version, each.imageUrl.toHtmlEscaped());
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Config>\n"
                             "  <Brand Name=\"Vantorra\">\n"
                             "    <Family FamilyID=\"0x%1\">\n"
                             "      <Product Name=\"Decoy\" ProductID=\"0x%2\"><Revisions><Revision Version=\"9.9.9\" "
                             "ImageUrl=\"http://127.0.0.1:1/decoy.tar\"/></Revisions></Product>\n"
                             "      <Product Name=\"Ostino Alto HD\" ProductID=\"0x%3\"><Revisions>%4</Revisions>"
                             "<Ports><Port Name=\"USB\"/></Ports></Product>\n"
                             "    </Family>\n"
                             "    <Family FamilyID=\"0x5D\">\n"
                             "      <Product Name=\"Spoolbox HD\" ProductID=\"%5\"><Revisions><Revision Version=\"%6\"/>"
                             "</Revisions></Product>\n"
                             "    </Family>\n"
                             "  </Brand>\n"
                             "</Config>\n")
                             // In one pass: addresses may hold "%2F".
                             .arg(QString::number(familyId, 16), QString::number(deviceId() + 0x40, 16),
                                  QString::number(productId < 0 ? deviceId() : productId, 16), revisions,
                                  QString::number(appProductId), appVersion);
    return text.toUtf8();
}

} // namespace UpdateFixture
