/*
 * Reads and writes the two XML documents that describe a pedal slot: a patch document with the
 * name, rhythm, stop mode, IDs and metadata, and a phrase document with tempo, meter, loop and
 * reverse flags and versions. Writers build the body with QXmlStreamWriter, put the declaration in
 * front and save through QSaveFile. Readers load the whole file after size and UTF-8 checks and
 * walk it level by level with DocumentReader. They fill a copy of the loop and assign it back only
 * when the parse ended without error; out-of-range numbers become fallbacks with a warning.
 * Smaller helpers map slot numbers to folder names and translate rhythm and stop words between the
 * display and device forms.
 */
#include "device/sloopdocuments.h"

#include "core/slog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {
const QString kSchemaHost = QStringLiteral("http://schemas.vantorra.example");

struct RhythmWord
{
    const char* device;
    const char* display;
};
// The position of each entry matches the digit that starts its display text, so rhythmDeviceWord
// can turn "3-Click" into index 3 and so into "Click"; entry 0 is the silent rhythm that both
// lookups fall back to.
constexpr std::array<RhythmWord, 10> kRhythms {{
    {"Silence", "OFF-Silent"},
    {"WoodBlocks", "1-Wood Blocks"},
    {"Sticks", "2-Sticks"},
    {"Click", "3-Click"},
    {"AlternativeKickAndHighHat", "4-Alt. Kick & High Hat"},
    {"StudioKickAndHighHat", "5-Studio Kick & Hat"},
    {"TechnoKickAndHighHat", "6-Techno Kick & Snare"},
    {"Cowbell", "7-Cowbell"},
    {"Conga", "8-Conga"},
    {"Tambourine", "9-Tambourine"},
}};

// The integer a text starts with, as C's atoi reads it (0 when none).
long long leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
        negative = t.at(i++) == QLatin1Char('-');
    long long value = 0;
    // Only ASCII digits count, because QChar::isDigit also accepts digits of other scripts; for
    // example " -12abc" gives -12 and "abc" gives 0.
    for (; i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128; ++i) {
        value = value * 10 + (t.at(i).unicode() - '0');
        // The cap keeps value * 10 within long long, so a very long run of digits returns a large
        // but finite number.
        if (value > 1'000'000'000'000LL)
            break; // far beyond any field's range; stop before overflowing
    }
    return negative ? -value : value;
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Whole-file read with the checks every document from the pedal must pass.
std::optional<QString> readDocumentText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SLOG_WARN("cannot open document %s", qUtf8Printable(path));
        return std::nullopt;
    }
    // A file over the limit is refused before anything is read.
    if (file.size() > SLoopDocuments::maxDocumentSize) {
        SLOG_WARN("document %s is too large (%lld bytes)", qUtf8Printable(path), static_cast<long long>(file.size()));
        return std::nullopt;
    }
    // Reading at most one byte past the limit bounds the buffer even if the file grew after the
    // size check.
    const QByteArray bytes = file.read(SLoopDocuments::maxDocumentSize + 1);
    // With a stateless decoder, hasError reports any malformed sequence in the buffer, and a
    // single one refuses the whole document.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        SLOG_WARN("document %s is not UTF-8", qUtf8Printable(path));
        return std::nullopt;
    }
    return text;
}

bool sameName(QStringView a, const char* b)
{
    // Element names are matched without regard to case, so "patchname" and "PatchName" both match.
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Walks a document token by token, one level at a time and without recursion;
// a document nested deeper than the pedal's ever are is refused as a whole.
class DocumentReader
{
public:
    // Depth counts the open elements, so the root is at 1; a seventeenth nested start tag raises
    // an error.
    static constexpr int maxNesting = 16;

    explicit DocumentReader(const QString& text) : m_xml(text) {}

    // The next child of the element at depth parent (0: the document itself);
    // false at the end of that element or on an error.
    bool nextChild(int parent)
    {
        // Tokens deeper than one level below parent, along with text and comments, are passed
        // over. Each child must be fully consumed (by text, skip or an inner nextChild loop)
        // before the next call; otherwise the child's own end tag drops the depth below parent + 1
        // and ends the walk.
        for (;;) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::StartElement && m_depth == parent + 1)
                return true;
            // With parent 1, the parent's end tag takes the depth from 1 to 0, which is below 2,
            // so its children are exhausted.
            if (token == QXmlStreamReader::EndElement && m_depth < parent + 1)
                return false;
        }
    }
    // The text of the element just started, its children's included; the reader
    // is left after its end.
    QString text() { return consume(true); }
    void skip() { consume(false); }

    QStringView name() const { return m_xml.name(); }
    int depth() const { return m_depth; }
    bool hasError() const { return m_xml.hasError(); }
    QString errorString() const { return m_xml.errorString(); }

private:
    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        // raiseError makes the reader return Invalid from then on, so every walk and consume stops
        // and hasError stays true.
        if (token == QXmlStreamReader::StartElement && ++m_depth > maxNesting) {
            m_xml.raiseError(QStringLiteral("elements nested more than %1 deep").arg(maxNesting));
            return QXmlStreamReader::Invalid;
        }
        if (token == QXmlStreamReader::EndElement)
            --m_depth;
        return token;
    }
    QString consume(bool keep)
    {
        // own is the depth of the element just started; the loop runs until that element's end tag
        // brings the depth below it, and text inside nested children is collected as well.
        const int own = m_depth;
        QString out;
        while (m_depth >= own) {
            const QXmlStreamReader::TokenType token = next();
            // An error or a truncated document gives a null string; callers find out through
            // hasError.
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return QString();
            if (keep && token == QXmlStreamReader::Characters)
                out += m_xml.text();
        }
        return out;
    }

    QXmlStreamReader m_xml;
    int m_depth = 0;
};

// A number read from a document, or fallback (logged) when it is outside [low, high].
template <class T>
T checked(const QString& path, const char* field, double value, double low, double high, T fallback,
          quint32 slot = 0)
{
    // NaN and infinities fail isfinite and fall through to the fallback.
    if (std::isfinite(value) && value >= low && value <= high)
        return static_cast<T>(value);
    // A value equal to the fallback is taken silently, without a warning.
    if (value == double(fallback))
        return fallback; // "unknown", as the program itself writes it
    // A nonzero slot puts the slot number into the warning; 0 leaves it out.
    if (slot != 0)
        SLOG_WARN("Slot %u (%s): %s %g is out of range; %g used instead", slot, qUtf8Printable(path), field, value,
                  double(fallback));
    else
        SLOG_WARN("%s: %s %g is out of range; %g used instead", qUtf8Printable(path), field, value, double(fallback));
    return fallback;
}

// The number a text starts with; NaN when it starts with none.
double strictNumber(const QString& text)
{
    // Characters outside Latin-1 become '?', where strtod stops; for example "120.5bpm" gives
    // 120.5 and "bpm" gives NaN.
    const QByteArray bytes = text.trimmed().toLatin1();
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    // strtod also accepts "inf" and "nan" spellings; checked then rejects them through isfinite.
    return end == bytes.constData() ? std::nan("") : value;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // Written aside and renamed, so a failed write never leaves half a document.
    QSaveFile file(path);
    // A short write counts as a failure as well, and commit is never reached, so the target file
    // keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        SLOG_WARN("cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

// XML declaration, a blank line, then the indented elements.
QByteArray withDeclaration(const QByteArray& body)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n");
    // Trimming leaves exactly one blank line between the declaration and the root element and one
    // newline at the end.
    out += body.trimmed();
    out += '\n';
    return out;
}

void startDocument(QXmlStreamWriter& writer)
{
    // No writeStartDocument is called: the declaration comes from withDeclaration instead.
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
}
} // namespace

const QString SLoopDocuments::patchNamespace = kSchemaHost + QStringLiteral("/Ostino/Patch");
const QString SLoopDocuments::phraseNamespace = kSchemaHost + QStringLiteral("/Ostino/Phrase");

QString SLoopDocuments::slotNumberText(quint32 slot)
{
    // Pads to two digits: 7 gives "07", 12 gives "12", and 0 gives "00".
    return slot < 10 ? QStringLiteral("0%1").arg(slot) : QString::number(slot);
}

QString SLoopDocuments::slotFolderName(quint32 slot)
{
    return QStringLiteral("Patch") + slotNumberText(slot);
}

quint32 SLoopDocuments::slotFromFolderName(const QString& name)
{
    static const QLatin1String prefix("Patch");
    // The prefix is case-sensitive, and at most three characters may follow it.
    if (!name.startsWith(prefix) || name.size() > prefix.size() + 3)
        return 0;
    const QStringView digits = QStringView(name).mid(prefix.size());
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const quint32 slot = digits.toUInt();
    // Only the canonical spelling is accepted: "Patch07" gives 7, but "Patch7" and "Patch007" give
    // 0 because slotNumberText(7) is "07". An empty suffix converts to 0 and is refused.
    return slot >= 1 && slot <= maxSlot && slotNumberText(slot) == digits ? slot : 0;
}

bool SLoopDocuments::isPlainName(const QString& name)
{
    // A name that passes can be used as a single path component: it is not a dot name and contains
    // no separators or control characters.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString SLoopDocuments::formatNumber(double value)
{
    // %g keeps six significant digits and drops trailing zeros, so 0.6 is written "0.6" and 120 is
    // written "120".
    return QString::asprintf("%g", value);
}

QString SLoopDocuments::rhythmDisplayText(const QString& deviceWord)
{
    for (const RhythmWord& word : kRhythms) {
        if (sameName(deviceWord, word.device))
            return QLatin1String(word.display);
    }
    // A word no entry matches is shown as the silent rhythm.
    return QLatin1String(kRhythms[0].display);
}

QString SLoopDocuments::rhythmDeviceWord(const QString& text)
{
    if (text.isEmpty() || sameName(text, "OFF-Silent") || sameName(text, "OFF-Silence"))
        return QLatin1String(kRhythms[0].device);
    // Text that does not start with a number reads as 0 and so also becomes the silent rhythm;
    // only a leading number outside 0–9, such as "12-x", is returned unchanged.
    const long long index = leadingInteger(text);
    if (index >= 0 && index <= 9)
        return QLatin1String(kRhythms[static_cast<std::size_t>(index)].device);
    return text;
}

QString SLoopDocuments::stopDeviceWord(const QString& text)
{
    // "StopAtEndOfLoop" is tested before the "Stop" prefix; otherwise it would become
    // StopInstantly. Prefixes are case-sensitive, and unknown text passes through.
    if (text.startsWith(QLatin1String("StopAtEndOfLoop")) || text.startsWith(QLatin1String("Finish")))
        return QStringLiteral("StopAtEndOfLoop");
    if (text.startsWith(QLatin1String("Fade")))
        return QStringLiteral("FadeOut");
    if (text.startsWith(QLatin1String("Instant")) || text.startsWith(QLatin1String("Stop")))
        return QStringLiteral("StopInstantly");
    return text;
}

QByteArray SLoopDocuments::patchDocument(const stDeviceData& device, const stLoop& loop)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    startDocument(writer);
    writer.writeStartElement(QStringLiteral("OstinoPatch"));
    // Spaces are removed from the device name for the attribute; the device's own name is left as
    // it is.
    writer.writeAttribute(QStringLiteral("device"), QString(device.name).remove(QLatin1Char(' ')));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("xmlns"), patchNamespace);
    writer.writeTextElement(QStringLiteral("PatchName"), loop.name);
    writer.writeTextElement(QStringLiteral("RhythmType"), rhythmDeviceWord(loop.rhythmType));
    writer.writeTextElement(QStringLiteral("StopMode"), stopDeviceWord(loop.stopMode));
    writer.writeTextElement(QStringLiteral("SettingsVersion"), QString::number(loop.settingsVersion));
    // A loop without a patch ID gets a new random one on every call, so two calls produce
    // different documents.
    writer.writeTextElement(QStringLiteral("ID"), loop.patchId.isEmpty() ? newIdentifier() : loop.patchId);
    if (!loop.originId.isEmpty())
        writer.writeTextElement(QStringLiteral("OriginID"), loop.originId);
    writer.writeStartElement(QStringLiteral("Metadata"));
    writer.writeTextElement(QStringLiteral("Description"), loop.description);
    writer.writeTextElement(QStringLiteral("Artist"), loop.artist);
    writer.writeTextElement(QStringLiteral("Genre"), loop.genre);
    // Rating is stored as a fraction of five: 3 is written "0.6", and readPatchDocument multiplies
    // it back.
    writer.writeTextElement(QStringLiteral("Rating"), formatNumber(loop.rating / 5.0));
    writer.writeTextElement(QStringLiteral("Tags"), loop.tags);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return withDeclaration(body);
}

QByteArray SLoopDocuments::phraseDocument(const stLoop& loop)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    startDocument(writer);
    writer.writeStartElement(QStringLiteral("OstinoPhrase"));
    writer.writeAttribute(QStringLiteral("xmlns"), phraseNamespace);
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    writer.writeTextElement(QStringLiteral("BeatsPerMinute"), formatNumber(loop.beatsPerMinute));
    writer.writeTextElement(QStringLiteral("BeatsPerMeasure"), QString::number(loop.beatsPerMeasure));
    // Flags are written as "1" and "0"; readers treat any nonzero leading integer as true.
    writer.writeTextElement(QStringLiteral("IsLoop"), loop.loop ? QStringLiteral("1") : QStringLiteral("0"));
    writer.writeTextElement(QStringLiteral("IsReversed"), loop.reversed ? QStringLiteral("1") : QStringLiteral("0"));
    writer.writeTextElement(QStringLiteral("SettingsVersion"), QString::number(loop.settingsVersion));
    writer.writeTextElement(QStringLiteral("AudioVersion"), QString::number(loop.audioVersion));
    // The phrase ID written is the loop's patchId, not its phraseId, so it matches the patch
    // document whenever patchId is set.
    writer.writeTextElement(QStringLiteral("ID"), loop.patchId.isEmpty() ? newIdentifier() : loop.patchId);
    writer.writeEndElement();
    writer.writeEndDocument();
    return withDeclaration(body);
}

stLoop SLoopDocuments::newLoop(const QString& audioFile)
{
    const QFileInfo info(audioFile);
    stLoop loop;
    // completeBaseName drops only the last suffix: "a.b.wav" gives "a.b".
    loop.name = info.completeBaseName();
    loop.description = QStringLiteral("Imported from ") + info.absoluteFilePath();
    loop.genre = QStringLiteral("Unspecified");
    loop.stopMode = QStringLiteral("StopInstantly");
    // rhythmDeviceWord maps this text to the silent rhythm when the loop is written.
    loop.rhythmType = QStringLiteral("OFF-Silence");
    loop.beatsPerMeasure = quint16(newLoopBeatsPerMeasure);
    loop.beatsPerMinute = float(newLoopTempo);
    loop.settingsVersion = 0;
    loop.audioVersion = 0;
    loop.filePath = info.absoluteFilePath();
    return loop;
}

bool SLoopDocuments::writePatchDocument(const stDeviceData& device, const stLoop& loop, const QString& folder)
{
    return writeFile(folder + QLatin1Char('/') + QStringLiteral("patch.xml"), patchDocument(device, loop));
}

bool SLoopDocuments::writePhraseDocument(const stDeviceData& device, const stLoop& loop, const QString& folder)
{
    Q_UNUSED(device);
    return writeFile(folder + QLatin1Char('/') + QStringLiteral("phrase.xml"), phraseDocument(loop));
}

void SLoopDocuments::readPatchDocument(const QString& path, stLoop& loop)
{
    // An unreadable, oversized or non-UTF-8 file leaves the loop untouched.
    const std::optional<QString> text = readDocumentText(path);
    if (!text)
        return;
    DocumentReader xml(*text);
    // The root element must be OstinoPatch, in any case, or the loop stays unchanged.
    if (!xml.nextChild(0) || !sameName(xml.name(), "OstinoPatch"))
        return;
    stLoop read = loop; // filled aside; applied only when the whole document parsed
    QString id;
    QString origin;
    bool hasId = false;
    while (xml.nextChild(1)) {
        const QStringView name = xml.name();
        if (sameName(name, "PatchName")) {
            read.name = xml.text();
            // An empty name becomes "Loop_" plus the two-digit slot, so slot 3 gives "Loop_03".
            if (read.name.isEmpty())
                read.name = QStringLiteral("Loop_") + slotNumberText(loop.loopNumber);
        } else if (sameName(name, "RhythmType")) {
            read.rhythmType = rhythmDisplayText(xml.text());
        } else if (sameName(name, "StopMode")) {
            read.stopMode = xml.text();
        } else if (sameName(name, "ID")) {
            id = xml.text();
            // An ID element counts even when it is empty.
            hasId = true;
        } else if (sameName(name, "OriginID")) {
            origin = xml.text();
        } else if (sameName(name, "Metadata")) {
            while (xml.nextChild(2)) {
                const QStringView field = xml.name();
                // text() is taken for every child of Metadata, known or not, so each is consumed
                // before the next nextChild(2). For Rating, "0.6" gives floor(3.000000001) = 3,
                // while values above 1 or below 0 fall outside 0–5 and become 0.
                const bool rating = sameName(field, "Rating");
                const QString value = xml.text();
                if (sameName(field, "Description"))
                    read.description = value;
                else if (sameName(field, "Artist"))
                    read.artist = value;
                else if (sameName(field, "Genre"))
                    read.genre = value;
                else if (sameName(field, "Tags"))
                    read.tags = value;
                else if (rating)
                    // A tiny allowance so that 0.6 x 5 is 3 whatever the rounding.
                    read.rating = checked<int>(path, "Rating", std::floor(strictNumber(value) * 5.0 + 1e-9), 0, 5, 0);
            }
        } else {
            // Unknown elements are skipped whole, including their children.
            xml.skip();
        }
        // Reading stops at the first error, and the next check discards the whole copy.
        if (xml.hasError())
            break;
    }
    if (xml.hasError()) {
        SLOG_WARN("patch document %s: %s", qUtf8Printable(path), qUtf8Printable(xml.errorString()));
        return;
    }
    // Without an ID element, the loop keeps its previous patchId and originId.
    if (hasId) {
        read.patchId = id;
        // origin stays null when OriginID is absent or has no text, since text() then returns a
        // null string; the ID then serves as the origin too.
        read.originId = origin.isNull() ? id : origin;
    }
    loop = read;
}

void SLoopDocuments::readPhraseDocument(const QString& path, stLoop& loop)
{
    const std::optional<QString> text = readDocumentText(path);
    if (!text)
        return;
    DocumentReader xml(*text);
    // Same checks as the patch reader, with OstinoPhrase as the root.
    if (!xml.nextChild(0) || !sameName(xml.name(), "OstinoPhrase"))
        return;
    // Fields missing from the document keep the loop's current values.
    stLoop read = loop;
    while (xml.nextChild(1)) {
        const QStringView name = xml.name();
        if (sameName(name, "BeatsPerMeasure"))
            // A value no pedal plays becomes what a new loop has, never 0.
            read.beatsPerMeasure = checked<quint16>(path, "BeatsPerMeasure", double(leadingInteger(xml.text())),
                                                    minBeatsPerMeasure, maxBeatsPerMeasure, newLoopBeatsPerMeasure,
                                                    loop.loopNumber);
        else if (sameName(name, "BeatsPerMinute"))
            read.beatsPerMinute = checked<float>(path, "BeatsPerMinute", strictNumber(xml.text()), minTempo, maxTempo,
                                                 float(newLoopTempo), loop.loopNumber);
        else if (sameName(name, "IsReversed"))
            read.reversed = leadingInteger(xml.text()) != 0;
        else if (sameName(name, "IsLoop"))
            read.loop = leadingInteger(xml.text()) != 0;
        else if (sameName(name, "SettingsVersion"))
            read.settingsVersion = checked<quint16>(path, "SettingsVersion", double(leadingInteger(xml.text())), 0,
                                                    65535, 0);
        else if (sameName(name, "AudioVersion"))
            read.audioVersion = checked<quint16>(path, "AudioVersion", double(leadingInteger(xml.text())), 0, 65535,
                                                 0);
        else if (sameName(name, "ID"))
            read.phraseId = xml.text();
        else
            xml.skip();
        // A malformed document stops the walk here; the loop is then left exactly as it came in.
        if (xml.hasError())
            break;
    }
    if (xml.hasError()) {
        SLOG_WARN("phrase document %s: %s", qUtf8Printable(path), qUtf8Printable(xml.errorString()));
        return;
    }
    // Assigned only after a clean parse, so a bad document never applies some fields and not
    // others.
    loop = read;
}
