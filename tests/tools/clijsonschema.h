/*
 * Checks the JSON that spoolbox-cli prints against a single field table. typeOf maps a field name
 * to one Type, and names outside the table fall back to String with known set false. violation
 * walks a value depth-first and asks typeOf about every object key. Arrays are walked element by
 * element, objects key by key, and Memory and notSaved fields recurse with the longer path. The
 * first problem found ends the walk and is returned as a path plus a reason; an empty string means
 * the whole value passed.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>

#include <QLocale>

#include <cmath>

// spoolbox-cli's one JSON schema, as spoolbox-cli(1) documents it: every field
// name any --json output (or a backup manifest) uses, with the one type it has
// wherever it appears. A raw database column, a number written as text or a
// field of its own for one command shows up as a violation.
namespace CliJsonSchema {

// Each kind of check violation applies. Milli is a number with at most three decimals, and Memory
// and Object are nested values whose own keys may be checked again.
enum class Type { Slot, Integer, Milli, Bool, String, Firmware, StringList, Memory, Object };

// Looks key up in two static tables built on the first call. known is written on every call, so it
// must not be null. A key in neither table sets known to false and still returns String, so the
// caller has to test known before trusting the type.
inline Type typeOf(const QString& key, bool* known)
{
    static const QHash<QString, Type> fields {
        {QStringLiteral("slot"), Type::Slot},
        {QStringLiteral("id"), Type::Integer},
        {QStringLiteral("beatsPerMeasure"), Type::Integer},
        {QStringLiteral("rating"), Type::Integer},
        {QStringLiteral("familyId"), Type::Integer},
        {QStringLiteral("deviceId"), Type::Integer},
        {QStringLiteral("protocolVersion"), Type::Integer},
        {QStringLiteral("usedMiB"), Type::Integer},
        {QStringLiteral("freeMiB"), Type::Integer},
        {QStringLiteral("length"), Type::Milli},
        {QStringLiteral("tempo"), Type::Milli},
        {QStringLiteral("detectedTempo"), Type::Milli},
        {QStringLiteral("tempoConfidence"), Type::Milli},
        {QStringLiteral("loudnessLufs"), Type::Milli},
        {QStringLiteral("loudnessRangeLu"), Type::Milli},
        {QStringLiteral("samplePeakDb"), Type::Milli},
        {QStringLiteral("truePeakDb"), Type::Milli},
        {QStringLiteral("loop"), Type::Bool},
        {QStringLiteral("reversed"), Type::Bool},
        {QStringLiteral("analysed"), Type::Bool},
        {QStringLiteral("tempoFromAnalysis"), Type::Bool},
        {QStringLiteral("newer"), Type::Bool},
        {QStringLiteral("firmwareVersion"), Type::Firmware},
        {QStringLiteral("offered"), Type::StringList},
        {QStringLiteral("skipped"), Type::StringList},
        {QStringLiteral("internal"), Type::Memory},
        {QStringLiteral("external"), Type::Memory},
        {QStringLiteral("properties"), Type::Object},
        {QStringLiteral("notSaved"), Type::Object},
    };
    // These names have no entry in fields, so they get the String default below; this list only
    // makes them known.
    static const QStringList strings {
        QStringLiteral("name"),     QStringLiteral("rhythm"),   QStringLiteral("stopMode"),  QStringLiteral("patchId"),
        QStringLiteral("phraseId"), QStringLiteral("originId"), QStringLiteral("filePath"),  QStringLiteral("description"),
        QStringLiteral("artist"),   QStringLiteral("genre"),    QStringLiteral("tags"),      QStringLiteral("memory"),
        QStringLiteral("state"),    QStringLiteral("choice"),   QStringLiteral("product"),   QStringLiteral("imageUrl"),
        QStringLiteral("page"),     QStringLiteral("port"),     QStringLiteral("guid"),      QStringLiteral("device"),
        QStringLiteral("created"),  QStringLiteral("installed"), QStringLiteral("newest"),   QStringLiteral("reason"),
    };
    *known = fields.contains(key) || strings.contains(key);
    return fields.value(key, Type::String);
}

// Where value breaks the schema ("$[2].length: ..."), or empty.
inline QString violation(const QJsonValue& value, const QString& where = QStringLiteral("$"))
{
    // Each element is checked under its index, so $ becomes $[0], $[1] and so on, and the first
    // failing element stops the loop.
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString found = violation(array.at(i), QStringLiteral("%1[%2]").arg(where).arg(i));
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }
    // Strings, numbers, booleans and null are never judged on their own; only the keys of an
    // object carry a type.
    if (!value.isObject())
        return QString();
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The path grows by one key at a time, so a field inside the third element reads
        // $[2].length.
        const QString at = where + QLatin1Char('.') + it.key();
        const QJsonValue field = it.value();
        bool known = false;
        const Type type = typeOf(it.key(), &known);
        if (!known)
            return at + QStringLiteral(": not a field of the schema");
        // Builds messages such as "$[2].length: not an integer".
        const auto wrong = [&](const char* what) { return at + QStringLiteral(": not ") + QLatin1String(what); };
        switch (type) {
        case Type::Slot:
            // The value must be a JSON number with no fraction that lies in 1..200. For example, 3
            // passes, while 3.5, 0 and 201 fail; text such as "3" fails because it is not a
            // double.
            if (!field.isDouble() || field.toDouble() != std::floor(field.toDouble()) || field.toInt() < 1
                || field.toInt() > 200)
                return wrong("a slot number 1..200");
            break;
        case Type::Integer:
            // Any whole number passes, negative ones too.
            if (!field.isDouble() || field.toDouble() != std::floor(field.toDouble()))
                return wrong("an integer");
            break;
        case Type::Milli:
            // Rounded to the millisecond: its shortest decimal text has at most three
            // decimals (0.3, never 0.30000001192092896).
            if (!field.isDouble()
                || QString::number(field.toDouble(), 'f', QLocale::FloatingPointShortest).section(QLatin1Char('.'), 1).size() > 3)
                return wrong("a number rounded to the millisecond");
            break;
        case Type::Bool:
            if (!field.isBool())
                return wrong("a boolean");
            break;
        case Type::String:
            if (!field.isString())
                return wrong("a string");
            break;
        case Type::Firmware: {
            // The regular expression is static, so it compiles once. The class admits only
            // lowercase a-f, so "00a1" passes and "00A1" fails.
            static const QRegularExpression digits(QStringLiteral("^[0-9a-f]{4}$"));
            if (!field.isString() || !digits.match(field.toString()).hasMatch())
                return wrong("a firmware version of four hexadecimal digits");
            break;
        }
        case Type::StringList:
            // toArray on a value that is not an array gives an empty list, so the loop does
            // nothing and the test after it refuses the value. An empty array passes.
            for (const QJsonValue& each : field.toArray()) {
                if (!field.isArray() || !each.isString())
                    return wrong("a list of strings");
            }
            if (!field.isArray())
                return wrong("a list of strings");
            break;
        case Type::Memory:
            // A memory's figures in info (or null: no card), its slot folders in a backup manifest.
            if (field.isObject()) {
                const QString found = violation(field, at);
                if (!found.isEmpty())
                    return found;
            } else if (!field.isNull() && !field.isArray()) {
                return wrong("a memory's figures or slot folders");
            }
            break;
        case Type::Object:
            // Property numbers as keys ("0x0008") or left-out entries: their values are checked.
            if (it.key() == QLatin1String("properties")) {
                if (!field.isObject())
                    return wrong("an object");
            } else {
                // notSaved is walked like any nested value, so its keys must be schema fields.
                const QString found = violation(field, at);
                if (!found.isEmpty())
                    return found;
            }
            break;
        }
    }
    return QString();
}

} // namespace CliJsonSchema
