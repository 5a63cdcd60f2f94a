#include "audio/saudiosystem.h"

#include "core/slog.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {
SAudioSystem* load()
{
    QLibrary library(SAudioSystem::modulePath());
    // Resolved now, so that a module that cannot work fails here, once, and not
    // at the first sound.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    using Entry = SAudioSystem* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(SPOOLBOX_AUDIO_SYSTEM_ENTRY));
    if (!entry) {
        SLOG_WARN("No sound: %s", qUtf8Printable(library.errorString()));
        return nullptr;
    }
    // Stays loaded for the rest of the run: the outputs it made live in it.
    return entry();
}
} // namespace

SAudioSystem* SAudioSystem::instance()
{
    static SAudioSystem* const system = load();
    return system;
}

QString SAudioSystem::modulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/spoolbox-hd/modules/libspoolbox_audiosystem.so");
}
