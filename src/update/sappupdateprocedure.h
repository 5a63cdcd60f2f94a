#pragma once

#include "update/targetproduct.h"

#include <QString>

#include <optional>

class SUpdatePrompter;

// What the check for a newer version of the program found.
struct stAppCheck
{
    enum E_OUTCOME
    {
        E_NO_CONNECTION,
        E_DOCUMENT_UNREADABLE,
        E_DOCUMENT_INVALID,
        E_NOT_LISTED,
        E_UP_TO_DATE,
        E_NEWER_AVAILABLE,
    };
    E_OUTCOME outcome = E_NO_CONNECTION;
    QString installed; // e.g. "2.5.0"
    QString newest;
    std::optional<TargetRevision> offered;
    QString detail;

    bool succeeded() const { return outcome == E_UP_TO_DATE || outcome == E_NEWER_AVAILABLE; }
};

// Looks up the program's own entry (family 0x5D, product 7) in the targets
// document; on a newer revision offers the product page. Nothing is downloaded.
class SAppUpdateProcedure
{
public:
    static constexpr int familyId = 0x5D;
    static constexpr int productId = 7;

    SAppUpdateProcedure(const QString& targetsAddress, quint16 installedVersion, const QString& installedText);

    stAppCheck check();
    stAppCheck run(SUpdatePrompter& prompter, const QString& productPage);

private:
    QString m_targetsAddress;
    quint16 m_installed;
    QString m_installedText;
};
