/*
 * Turns the targets document into a flat list of products. readTree() first builds an element tree
 * with a stream reader, without recursion, and refuses DTDs, entity references and anything beyond
 * stTargetsLimits. parseTargets() then walks the fixed Config, Brand, Family, Product nesting and
 * throws XmlParseException at any other element. readProduct() copies each product's attributes
 * and its Revisions and Ports children, and each product carries the family id and brand code of
 * the elements around it.
 */
#include "update/targetsparser.h"

#include "update/xmlparseexception.h"

#include <QXmlStreamReader>

#include <climits>
#include <vector>

namespace {
// The document as a small tree of elements with their attributes.
struct Element
{
    QString name;
    QXmlStreamAttributes attributes;
    std::vector<std::unique_ptr<Element>> children;

    bool has(const QString& key) const { return attributes.hasAttribute(key); }
    QString text(const QString& key, const QString& fallback = QString()) const
    {
        return has(key) ? attributes.value(key).toString() : fallback;
    }
    // Returns the first child with that name, so a second Revisions or Ports list in the same
    // product is never seen.
    const Element* child(const QString& wanted) const
    {
        for (const auto& each : children)
            if (each->name == wanted)
                return each.get();
        return nullptr;
    }
};

// Reads the whole document without recursion; null (with the reason) when it is
// not well-formed or breaks a limit.
std::unique_ptr<Element> readTree(const QByteArray& text, QString* error)
{
    auto fail = [error](const QString& why) -> std::unique_ptr<Element> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (text.size() > stTargetsLimits::maxBytes)
        return fail(QStringLiteral("document larger than %1 bytes").arg(stTargetsLimits::maxBytes));
    QXmlStreamReader reader(text);
    std::unique_ptr<Element> root;
    // The chain of elements from the root to the one being read; its size is the current depth.
    std::vector<Element*> open;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // No document type, hence no entity declarations to expand or fetch.
            return fail(QStringLiteral("document type declarations are not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("entity references are not accepted"));
        case QXmlStreamReader::StartElement: {
            // A new element fails when sixteen are already open, so the tree is at most maxDepth
            // levels deep, the root included.
            if (int(open.size()) >= stTargetsLimits::maxDepth)
                return fail(QStringLiteral("elements nested deeper than %1").arg(stTargetsLimits::maxDepth));
            if (++elements > stTargetsLimits::maxElements)
                return fail(QStringLiteral("more than %1 elements").arg(stTargetsLimits::maxElements));
            auto element = std::make_unique<Element>();
            element->name = reader.name().toString();
            element->attributes = reader.attributes();
            Element* raw = element.get();
            // The first start element becomes the root, and later elements hang under the
            // innermost open one. Ownership moves into the parent's children while raw stays valid
            // in open.
            if (open.empty())
                root = std::move(element);
            else
                open.back()->children.push_back(std::move(element));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        default:
            break;
        }
    }
    // A reader error also ends the loop above, so malformed text is reported here together with
    // the line where it was found.
    if (reader.hasError())
        return fail(QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
    if (!root)
        return fail(QStringLiteral("no document element"));
    return root;
}

[[noreturn]] void expecting(const QString& what)
{
    throw XmlParseException(QStringLiteral("Invalid element encountered. Expecting ") + what);
}

// An unknown or missing brand name maps to E_BRAND_OTHER instead of failing.
int brandCode(const QString& name)
{
    if (name == QLatin1String("Morvell"))
        return TargetProduct::E_BRAND_MORVELL;
    if (name == QLatin1String("Vantorra"))
        return TargetProduct::E_BRAND_VANTORRA;
    return TargetProduct::E_BRAND_OTHER;
}

// Reads an optional sign and the digits after it and ignores whatever follows: " 12 ports" gives
// 12, while "", "+" or "x3" give fallback.
int leadingInteger(const QString& text, int fallback)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    bool ok = false;
    const int value = trimmed.left(end).toInt(&ok);
    return ok ? value : fallback;
}

TargetProduct readProduct(const Element& element, int familyId, int brand)
{
    TargetProduct product;
    product.name = element.text(QStringLiteral("Name"), QStringLiteral("Unspecified"));
    // A missing ProductID reads as 127, and an UpdateProductID that is absent or empty falls back
    // to the product id.
    product.productId = readHexAttribute(element.text(QStringLiteral("ProductID"), QStringLiteral("0x7F")));
    const QString update = element.text(QStringLiteral("UpdateProductID"));
    product.updateProductId = update.isEmpty() ? product.productId : readHexAttribute(update);
    product.familyId = familyId;
    product.brand = brand;
    product.specialPreInstructions = element.text(QStringLiteral("SpecialPreInstructions"));
    if (const Element* revisions = element.child(QStringLiteral("Revisions"))) {
        for (const auto& each : revisions->children) {
            if (each->name != QLatin1String("Revision"))
                expecting(QStringLiteral("\"Revision\""));
            TargetRevision revision;
            revision.version = each->text(QStringLiteral("Version"), QStringLiteral("Unspecified"));
            revision.releaseDate = each->text(QStringLiteral("ReleaseDate"), QStringLiteral("Unspecified"));
            revision.imageUrl = each->text(QStringLiteral("ImageUrl"));
            revision.releaseNotesUrl = each->text(QStringLiteral("ReleaseNotesUrl"));
            revision.specialPostInstructions = each->text(QStringLiteral("SpecialPostInstructions"));
            product.revisions.append(revision);
        }
    }
    if (const Element* ports = element.child(QStringLiteral("Ports"))) {
        for (const auto& each : ports->children) {
            if (each->name != QLatin1String("Port"))
                expecting(QStringLiteral("Port"));
            TargetPort port;
            port.name = each->text(QStringLiteral("Name"));
            // Count is 1 when the attribute is absent, but 0 when it is present without a leading
            // number.
            port.count = each->has(QStringLiteral("Count")) ? leadingInteger(each->text(QStringLiteral("Count")), 0) : 1;
            product.ports.append(port);
        }
    }
    return product;
}
} // namespace

// c.isDigit() also accepts non-ASCII digits, and the code-point test skips them, so only 0-9, a-f
// and A-F count. Example: "0x1A" adds 0, skips x, then reads 1 and A, giving 26.
int readHexAttribute(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        const int digit = c.isDigit() ? c.digitValue()
                          : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                          : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                             : -1;
        if (digit < 0 || c.unicode() > 127)
            continue;
        value = value * 16 + digit;
        // The value is checked after every digit in 64 bits, so it cannot overflow before it is
        // capped; anything above 0x7FFFFFFF returns INT_MAX.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return int(value);
}

std::unique_ptr<QList<TargetProduct>> parseTargets(const QByteArray& text, QString* error)
{
    // A null from readTree passes straight through with *error already set; the structure checks
    // below throw instead.
    const std::unique_ptr<Element> root = readTree(text, error);
    if (!root)
        return nullptr;
    if (root->name != QLatin1String("Config"))
        expecting(QStringLiteral("Config"));
    // A Config with no brands yields an empty list, not null.
    auto products = std::make_unique<QList<TargetProduct>>();
    for (const auto& brand : root->children) {
        if (brand->name != QLatin1String("Brand"))
            expecting(QStringLiteral("Brand"));
        const int code = brandCode(brand->text(QStringLiteral("Name")));
        for (const auto& family : brand->children) {
            if (family->name != QLatin1String("Family"))
                expecting(QStringLiteral("Family"));
            // Eight bits: a larger id saturates rather than wrapping onto another family.
            const int familyId = qMin(readHexAttribute(family->text(QStringLiteral("FamilyID"), QStringLiteral("0x7F"))), 0xFF);
            for (const auto& product : family->children) {
                if (product->name != QLatin1String("Product"))
                    expecting(QStringLiteral("Product"));
                // Products from all brands and families go into one list, in document order.
                products->append(readProduct(*product, familyId, code));
            }
        }
    }
    return products;
}
