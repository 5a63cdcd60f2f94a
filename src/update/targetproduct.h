#pragma once

#include <QList>
#include <QString>

// One released revision of a product in the update targets document.
struct TargetRevision
{
    QString version = QStringLiteral("Unspecified");
    QString releaseDate = QStringLiteral("Unspecified");
    QString imageUrl;
    QString releaseNotesUrl;
    QString specialPostInstructions;
};

// A connector of a product (listed, not used by the checks).
struct TargetPort
{
    QString name;
    int count = 1;
};

// A product of the targets document with its revisions, in document order.
struct TargetProduct
{
    enum E_BRAND
    {
        E_BRAND_OTHER = 0,
        E_BRAND_MORVELL = 1,
        E_BRAND_VANTORRA = 2,
    };

    QString name = QStringLiteral("Unspecified");
    int productId = 0x7F;
    int updateProductId = 0x7F;
    int familyId = 0x7F; // 8 bits
    int brand = E_BRAND_OTHER;
    QString specialPreInstructions;
    QList<TargetRevision> revisions;
    QList<TargetPort> ports;
};
