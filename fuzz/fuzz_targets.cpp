// The update targets document as a server (or anyone between it and us) may
// send it: parsed, then every product goes through the version checks the
// firmware and application updates make. Besides crashes and sanitizer
// reports, the version order must be antisymmetric and the family id must keep
// to its eight bits.

#include "update/targetsparser.h"
#include "update/versioncompare.h"
#include "update/xmlparseexception.h"

#include <cstdint>
#include <cstdio>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first two bytes are the installed version the checks compare with.
    if (size < 2)
        return 0;
    const quint16 installed = quint16(data[0] | data[1] << 8);
    const QByteArray text(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    std::unique_ptr<QList<TargetProduct>> products;
    QString error;
    try {
        products = parseTargets(text, &error);
    } catch (const XmlParseException& wrongElement) {
        if (wrongElement.message().isEmpty())
            __builtin_trap();
        return 0;
    }
    if (!products) {
        if (error.isEmpty())
            __builtin_trap(); // refused without saying why
        return 0;
    }
    volatile qsizetype sink = 0;
    for (const TargetProduct& product : std::as_const(*products)) {
        if (product.familyId < 0 || product.familyId > 0xFF || product.productId < 0 || product.updateProductId < 0)
            __builtin_trap();
        // Every pair among the first few; a long list would only make the run slow.
        const QList<TargetRevision> some = product.revisions.mid(0, 32);
        for (const TargetRevision& a : some) {
            for (const TargetRevision& b : some) {
                const int ab = compareVersions(a.version, b.version);
                if (ab < -1 || ab > 1 || ab != -compareVersions(b.version, a.version)) {
                    std::fprintf(stderr, "targets: \"%s\" against \"%s\" is not the reverse of the other way round\n",
                                 qUtf8Printable(a.version), qUtf8Printable(b.version));
                    __builtin_trap();
                }
            }
            sink = sink + joinedVersion(a.version).size();
        }
        const std::optional<TargetRevision> newest = newestRevision(product);
        if (newest.has_value() == product.revisions.isEmpty())
            __builtin_trap();
        for (const int digits : {3, 4}) {
            if (const std::optional<TargetRevision> offered = findNewerRevision(product, installed, digits))
                sink = sink + offered->version.size();
        }
    }
    (void)sink;
    return 0;
}
