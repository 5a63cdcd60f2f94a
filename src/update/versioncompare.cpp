/*
 * Compares version texts and decides whether a product has a newer revision. parse() reads up to
 * three dot-separated decimals, falls back to one hexadecimal number when it finds only one, and
 * notes whether there is a dot and what follows a second dot. compareVersions() orders two parsed
 * texts. findNewerRevision() picks the newest revision, joins its version into digits and compares
 * that, as hex, with the installed number written in hex.
 */
#include "update/versioncompare.h"

#include <climits>

namespace {
// Every number read saturates at this value instead of overflowing, and only then takes its sign.
constexpr qint64 kMaxNumber = INT_MAX;

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// A decimal number at pos (blanks and a sign first), saturating; false when none.
bool readDecimal(const QString& text, qsizetype& pos, qint64& out)
{
    qsizetype at = pos;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
        negative = text[at++] == QLatin1Char('-');
    const qsizetype first = at;
    qint64 value = 0;
    while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
        value = qMin(kMaxNumber, value * 10 + (text[at].unicode() - '0'));
        ++at;
    }
    // pos moves only on success, so a failed read leaves the caller where it was.
    if (at == first)
        return false;
    out = negative ? -value : value;
    pos = at;
    return true;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The whole text as one hexadecimal number ("0x" allowed), saturating.
qint64 readHexNumber(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
        negative = text[at++] == QLatin1Char('-');
    // The 0x prefix is skipped only right after the optional sign, and reading stops at the first
    // non-hex character, so "1.2" gives 1.
    if (at + 1 < text.size() && text[at] == QLatin1Char('0') && (text[at + 1] == QLatin1Char('x') || text[at + 1] == QLatin1Char('X')))
        at += 2;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0)
            break;
        value = qMin(kMaxNumber, value * 16 + digit);
    }
    return negative ? -value : value;
}

struct Parsed
{
    qint64 number[3] = {0, 0, 0};
    bool hasDot = false;
    QString afterSecondDot;
};

Parsed parse(const QString& text)
{
    Parsed parsed;
    qsizetype pos = 0;
    int count = 0;
    while (count < 3 && readDecimal(text, pos, parsed.number[count])) {
        ++count;
        if (count < 3) {
            if (pos >= text.size() || text[pos] != QLatin1Char('.'))
                break;
            ++pos;
        }
    }
    // A text with a single number is read as one hex number: "120" becomes 0x120, which is 288,
    // and "1." stays 1 because hex reading stops at the dot.
    if (count == 1)
        parsed.number[0] = readHexNumber(text);
    const qsizetype first = text.indexOf(QLatin1Char('.'));
    parsed.hasDot = first >= 0;
    // Later code uses only whether afterSecondDot is empty; the order itself comes from the third
    // number in number[2].
    if (first >= 0) {
        const qsizetype second = text.indexOf(QLatin1Char('.'), first + 1);
        if (second >= 0)
            parsed.afterSecondDot = text.mid(second + 1);
    }
    return parsed;
}

int order(qint64 a, qint64 b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The integer at the start of a text, 0 when there is none.
qint64 leadingNumber(const QString& text)
{
    qsizetype pos = 0;
    qint64 value = 0;
    return readDecimal(text, pos, value) ? value : 0;
}
} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const Parsed left = parse(a);
    const Parsed right = parse(b);
    // Majors decide first. When they are equal, a text with a dot ranks above one without, and two
    // texts without dots are equal.
    if (const int first = order(left.number[0], right.number[0]))
        return first;
    if (left.hasDot != right.hasDot)
        return left.hasDot ? 1 : -1;
    if (!left.hasDot)
        return 0;
    if (const int second = order(left.number[1], right.number[1]))
        return second;
    // Example: "1.2" is older than "1.2.0", and "1.2.3" is older than "1.2.10" because the patch
    // compares as 3 against 10.
    if (left.afterSecondDot.isEmpty() && right.afterSecondDot.isEmpty())
        return 0;
    if (left.afterSecondDot.isEmpty())
        return -1;
    if (right.afterSecondDot.isEmpty())
        return 1;
    return order(left.number[2], right.number[2]);
}

QString joinedVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    const QString major = QString::number(leadingNumber(parts.value(0)));
    const QString minor = QString::number(parts.size() > 1 ? leadingNumber(parts.at(1)) : 0);
    const QString patch = parts.size() > 2 ? parts.at(2) : QString();
    return major + minor + patch;
}

std::optional<TargetRevision> newestRevision(const TargetProduct& product)
{
    if (product.revisions.isEmpty())
        return std::nullopt;
    const TargetRevision* best = &product.revisions.first();
    // Only a strictly newer version replaces best, so among equal versions the earliest in the
    // list wins.
    for (const TargetRevision& each : product.revisions)
        if (compareVersions(each.version, best->version) == 1)
            best = &each;
    return *best;
}

std::optional<TargetRevision> findNewerRevision(const TargetProduct& product, quint16 installed, int digits)
{
    const std::optional<TargetRevision> best = newestRevision(product);
    if (!best)
        return std::nullopt;
    // Example with digits 3: installed 0x124 becomes "124", and revision "1.2.5" joins to "125",
    // which reads as a larger hex number, so that revision is offered.
    QString current = QString::number(installed, 16).rightJustified(qBound(1, digits, 8), QLatin1Char('0'));
    const QString joined = joinedVersion(best->version);
    // A shorter joined text cuts the installed text to the same length, keeping its leading
    // characters.
    if (joined.size() < current.size())
        current.truncate(joined.size());
    if (compareVersions(joined, current) == 1)
        return best;
    return std::nullopt;
}
