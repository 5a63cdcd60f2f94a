#pragma once

#include "update/targetproduct.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Limits on what the parser accepts from the network: anything beyond them is
// treated like a document that is not well-formed.
struct stTargetsLimits
{
    static constexpr qsizetype maxBytes = 4 * 1024 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxElements = 100000;
};

// Parses a targets document. Returns the products in document order, or null when
// the text is not a well-formed document within stTargetsLimits (no DTD, so no
// entities of any kind); *error then says why. Throws XmlParseException when an
// element stands where the format allows another.
std::unique_ptr<QList<TargetProduct>> parseTargets(const QByteArray& text, QString* error = nullptr);

// Every hexadecimal digit of text in order, other characters ignored ("0x7F" and
// "7F" are both 127). Saturates at INT_MAX instead of wrapping.
int readHexAttribute(const QString& text);
