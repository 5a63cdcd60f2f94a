#pragma once

#include "update/targetproduct.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// 1 when a is newer than b, 0 when they are equal, -1 when a is older. Texts are
// "major.minor.patch" in decimal; a text without "." is one hexadecimal number.
int compareVersions(const QString& a, const QString& b);

// The product's newest revision when it is newer than the installed version
// (written with the given number of hexadecimal digits: 4 for firmware, 3 for
// the application), otherwise nothing.
std::optional<TargetRevision> findNewerRevision(const TargetProduct& product, quint16 installed, int digits);

// The newest of the product's revisions, newer than installed or not.
std::optional<TargetRevision> newestRevision(const TargetProduct& product);

// A version text joined into digits: "1.2.3" gives "123", "1.02.03" "1203", "12" "120".
QString joinedVersion(const QString& version);
