/*
 * Installs the English translation into an application at most once, and builds count-and-noun
 * texts.
 */
#include "core/stranslations.h"

#include "core/slog.h"

#include <QCoreApplication>
#include <QTranslator>

bool STranslations::install(QCoreApplication* app)
{
    if (!app)
        return false;
    // Once per application, however often it is asked.
    if (app->findChild<QTranslator*>(QStringLiteral("STranslationsEnglish"), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("STranslationsEnglish"));
    if (!translator->load(QStringLiteral(":/i18n/spoolbox_en.qm"))) {
        SLOG_WARN("The English plural forms could not be read");
        // Deleted on failure, so no unnamed half-made translator stays as a child and a later call
        // can try again.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString STranslations::count(qint64 n, const QString& one, const QString& many)
{
    // Only exactly 1 takes the singular: count(0, "slot", "slots") gives "0 slots".
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}
