#include "features/chat/services/office_doc_extractor.h"

#include "core/platform/app_modules.h"
#include "core/utils/logger.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/zip_archive.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace corvanell {

namespace {

const AppLogger officeDocExtractorLog(lcChat, "OfficeDocExtractor");

const QString kDocumentPart = QStringLiteral("word/document.xml");
const QString kSharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
const QString kFirstSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");

// Bytes of a part, or why they could not be read.
using PartRead = std::variant<QByteArray, QString>;

QString textTooLong() {
    return QStringLiteral("the text passes %1 characters").arg(OfficeDocExtractor::kMaxTextChars);
}

// An archive held in memory, read through the office module (loaded on
// first use).
class ZipReader {
public:
    explicit ZipReader(const QByteArray &bytes) : m_bytes(bytes) {}

    // Empty when the archive opened.
    QString open() {
        QString moduleError;
        auto *module = appModuleInstance<ZipModule>(QString::fromLatin1(kZipModuleName), kZipModuleEntry,
                                                    kZipModuleVersion, &moduleError);
        if (!module) return QStringLiteral("office-file support is not available: ") + moduleError;
        m_archive = module->open(m_bytes);
        return m_archive->error();
    }

    // Moves to the first entry, in archive order, that `matches` its name.
    bool seek(const std::function<bool(const QString &)> &matches) { return m_archive->seek(matches); }

    bool seek(const QString &name) {
        return seek([&](const QString &entry) { return entry == name; });
    }

    // The current entry's unpacked bytes, given up once past kMaxPartBytes
    // whatever size the archive claims.
    PartRead readCurrent() { return m_archive->readCurrent(OfficeDocExtractor::kMaxPartBytes); }

private:
    QByteArray m_bytes;
    std::unique_ptr<ZipArchive> m_archive;
};

// A part's XML, decoded as UTF-8 and handed to the reader in pieces of
// kPieceBytes, so the part is never held as one decoded text. A document
// type declaration (DOCTYPE) ends the reading with an error before anything
// after it is parsed: it is where entities are declared, and one entity of a
// few thousand characters referenced millions of times would expand a small
// part into gigabytes of text. Office Open XML parts never declare one.
class PartXml {
public:
    static constexpr qsizetype kPieceBytes = 64 * 1024;

    explicit PartXml(const QByteArray &bytes) : m_bytes(bytes), m_decoder(QStringDecoder::Utf8) {}

    // The next token, fed more of the part as the reader asks for it.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            const auto token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid &&
                m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_fed < m_bytes.size()) {
                const QByteArray piece = m_bytes.mid(m_fed, kPieceBytes);
                m_fed += piece.size();
                m_reader.addData(m_decoder.decode(piece));
                continue;
            }
            if (token == QXmlStreamReader::DTD) {
                m_reader.raiseError(QStringLiteral("the part declares a document type (DOCTYPE); entities are not read"));
                return QXmlStreamReader::Invalid;
            }
            return token;
        }
    }
    bool atEnd() const { return m_reader.atEnd(); }
    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }
    QXmlStreamReader &reader() { return m_reader; }

private:
    const QByteArray &m_bytes;
    QStringDecoder m_decoder;
    QXmlStreamReader m_reader;
    qsizetype m_fed = 0;
};

// Texts gathered for elements that may nest (paragraphs inside text boxes,
// shared strings): every open element takes the text below it, and the
// results keep the order in which the elements started.
class NestedTexts {
public:
    void open() {
        m_open.push_back(m_done.size());
        m_done.append(QString());
    }
    void close() {
        if (!m_open.empty()) m_open.pop_back();
    }
    bool isOpen() const { return !m_open.empty(); }
    // False once everything gathered passes kMaxTextChars.
    bool add(QStringView text) {
        m_total += text.size() * qsizetype(m_open.size());
        if (m_total > OfficeDocExtractor::kMaxTextChars) return false;
        for (const qsizetype slot : m_open) m_done[slot].append(text);
        return true;
    }
    qsizetype total() const { return m_total + m_done.size(); }
    QStringList take() { return std::move(m_done); }

private:
    std::vector<qsizetype> m_open;
    QStringList m_done;
    qsizetype m_total = 0;
};

// The texts of every `outer` element, each the joined inner text of the
// `inner` elements below it; or the parse error.
std::variant<QStringList, QString> gatherTexts(const QByteArray &bytes, QStringView outer, QStringView inner) {
    PartXml xml(bytes);
    const QXmlStreamReader &reader = xml.reader();
    NestedTexts texts;
    int insideInner = 0;
    while (!xml.atEnd()) {
        switch (xml.next()) {
        case QXmlStreamReader::StartElement:
            if (reader.qualifiedName() == outer) {
                texts.open();
                if (texts.total() > OfficeDocExtractor::kMaxTextChars) return textTooLong();
            } else if (reader.qualifiedName() == inner) {
                ++insideInner;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (reader.qualifiedName() == outer)
                texts.close();
            else if (reader.qualifiedName() == inner)
                --insideInner;
            break;
        case QXmlStreamReader::Characters:
            if (insideInner > 0 && texts.isOpen() && !texts.add(reader.text())) return textTooLong();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) return xml.errorString();
    return texts.take();
}

// One cell's text by its type; `shared` is the shared-string table.
QString cellText(const QString &type, const std::optional<QString> &inlineText, const std::optional<QString> &value,
                 const QStringList &shared) {
    if (type == QLatin1String("inlineStr")) return inlineText.value_or(QString());
    if (!value) return {};
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value->trimmed().toInt(&ok);
        return ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
    }
    return *value;
}

// The rows of a worksheet as tab-separated lines; nothing (and `error` set)
// when the part cannot be parsed.
std::optional<QString> sheetRows(const QByteArray &bytes, const QStringList &shared, QString *error) {
    PartXml xml(bytes);
    const QXmlStreamReader &reader = xml.reader();
    struct OpenRow {
        qsizetype slot;
        std::map<int, QString> cells;
    };
    std::vector<OpenRow> rows;                      // open "row" elements, innermost last
    qsizetype started = 0;                          // "row" elements met so far
    std::vector<std::pair<qsizetype, QString>> lines;  // rows with cells, by when they started
    QStringList path;                               // qualified names of the open elements
    qsizetype total = 0;
    while (!xml.atEnd()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("c") && !path.isEmpty() && path.last() == QLatin1String("row") && !rows.empty()) {
                const auto attributes = reader.attributes();
                const auto column = OfficeDocExtractor::columnIndexFromRef(attributes.value(QLatin1String("r")).toString());
                const QString type = attributes.value(QLatin1String("t")).toString();
                std::optional<QString> inlineText;
                std::optional<QString> value;
                // The first "is" and the first "v" child take all the text
                // below them, piece by piece, each piece held to the limit.
                QString *reading = nullptr;
                int depth = 0;  // below the cell
                while (!xml.atEnd()) {
                    const auto inner = xml.next();
                    if (inner == QXmlStreamReader::StartElement) {
                        if (depth == 0 && !inlineText && reader.qualifiedName() == QLatin1String("is"))
                            reading = &inlineText.emplace();
                        else if (depth == 0 && !value && reader.qualifiedName() == QLatin1String("v"))
                            reading = &value.emplace();
                        ++depth;
                    } else if (inner == QXmlStreamReader::EndElement) {
                        if (depth == 0) break;
                        if (--depth == 0) reading = nullptr;
                    } else if (inner == QXmlStreamReader::Characters && reading) {
                        if (total + reading->size() + reader.text().size() > OfficeDocExtractor::kMaxTextChars) {
                            *error = textTooLong();
                            return std::nullopt;
                        }
                        reading->append(reader.text());
                    }
                }
                if (column) rows.back().cells[*column] = cellText(type, inlineText, value, shared);
                continue;
            }
            if (name == QLatin1String("row")) {
                rows.push_back({started++, {}});
            }
            path.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.isEmpty()) continue;
            if (path.last() == QLatin1String("row") && !rows.empty()) {
                OpenRow row = std::move(rows.back());
                rows.pop_back();
                if (!row.cells.empty()) {
                    const int fields = row.cells.rbegin()->first + 1;
                    qsizetype length = fields - 1;
                    for (const auto &[column, text] : row.cells) length += text.size();
                    total += length + 1;
                    if (total > OfficeDocExtractor::kMaxTextChars) {
                        *error = textTooLong();
                        return std::nullopt;
                    }
                    QString line;
                    line.reserve(length);
                    int next = 0;
                    for (const auto &[column, text] : row.cells) {
                        for (; next < column; ++next) line.append(QLatin1Char('\t'));
                        line.append(text);
                    }
                    lines.emplace_back(row.slot, std::move(line));
                }
            }
            path.removeLast();
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    // A row nested in another ends first but started later.
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QString out;
    out.reserve(total);
    bool first = true;
    for (const auto &[slot, line] : lines) {
        if (!first) out.append(QLatin1Char('\n'));
        out.append(line);
        first = false;
    }
    return out;
}

// Runs `extract`; what it throws (running out of memory, say) is logged
// after `failed` and gives `nothing`, so no failure leaves the extractor.
template <class Result, class Extract>
Result guarded(const char *failed, Result nothing, Extract extract) {
    try {
        return extract();
    } catch (const std::exception &e) {
        officeDocExtractorLog.warning(QLatin1String(failed) + QString::fromUtf8(e.what()));
        return nothing;
    }
}

} // namespace

std::optional<QString> OfficeDocExtractor::extractDocx(const QByteArray &bytes) const {
    return guarded("DOCX extraction failed: ", std::optional<QString>(), [&] { return docxText(bytes); });
}

std::optional<QString> OfficeDocExtractor::extractXlsx(const QByteArray &bytes) const {
    return guarded("XLSX extraction failed: ", std::optional<QString>(), [&] { return xlsxText(bytes); });
}

QStringList OfficeDocExtractor::parseSharedStrings(const QByteArray &bytes) {
    return guarded("XLSX sharedStrings parse failed: ", QStringList(), [&] { return sharedStrings(bytes); });
}

std::optional<QString> OfficeDocExtractor::docxText(const QByteArray &bytes) {
    ZipReader zip(bytes);
    if (const QString error = zip.open(); !error.isEmpty()) {
        officeDocExtractorLog.warning(QStringLiteral("DOCX zip decode failed: ") + error);
        return std::nullopt;
    }
    if (!zip.seek(kDocumentPart)) {
        officeDocExtractorLog.warning(QStringLiteral("DOCX missing word/document.xml"));
        return std::nullopt;
    }
    const PartRead part = zip.readCurrent();
    if (const auto *error = std::get_if<QString>(&part)) {
        officeDocExtractorLog.warning(QStringLiteral("DOCX zip decode failed: ") + *error);
        return std::nullopt;
    }
    const auto paragraphs = gatherTexts(std::get<QByteArray>(part), u"w:p", u"w:t");
    if (const auto *error = std::get_if<QString>(&paragraphs)) {
        officeDocExtractorLog.warning(QStringLiteral("DOCX XML parse failed: ") + *error);
        return std::nullopt;
    }
    return std::get<QStringList>(paragraphs).join(QLatin1Char('\n')).trimmed();
}

std::optional<QString> OfficeDocExtractor::xlsxText(const QByteArray &bytes) {
    ZipReader zip(bytes);
    if (const QString error = zip.open(); !error.isEmpty()) {
        officeDocExtractorLog.warning(QStringLiteral("XLSX zip decode failed: ") + error);
        return std::nullopt;
    }
    QStringList shared;
    if (zip.seek(kSharedStringsPart)) {
        const PartRead part = zip.readCurrent();
        if (const auto *error = std::get_if<QString>(&part)) {
            officeDocExtractorLog.warning(QStringLiteral("XLSX zip decode failed: ") + *error);
            return std::nullopt;
        }
        shared = parseSharedStrings(std::get<QByteArray>(part));
    }
    const bool hasSheet = zip.seek([](const QString &name) {
        return name == kFirstSheetPart || name.endsWith(QLatin1String("/sheet1.xml"));
    });
    if (!hasSheet) {
        officeDocExtractorLog.warning(QStringLiteral("XLSX missing first worksheet"));
        return std::nullopt;
    }
    const PartRead part = zip.readCurrent();
    if (const auto *error = std::get_if<QString>(&part)) {
        officeDocExtractorLog.warning(QStringLiteral("XLSX zip decode failed: ") + *error);
        return std::nullopt;
    }
    QString error;
    auto rows = sheetRows(std::get<QByteArray>(part), shared, &error);
    if (!rows) officeDocExtractorLog.warning(QStringLiteral("XLSX XML parse failed: ") + error);
    return rows;
}

QStringList OfficeDocExtractor::sharedStrings(const QByteArray &bytes) {
    auto entries = gatherTexts(bytes, u"si", u"t");
    if (const auto *error = std::get_if<QString>(&entries)) {
        officeDocExtractorLog.warning(QStringLiteral("XLSX sharedStrings parse failed: ") + *error);
        return {};
    }
    return std::get<QStringList>(std::move(entries));
}

std::optional<int> OfficeDocExtractor::columnIndexFromRef(const QString &reference) {
    int value = 0;
    int letters = 0;
    for (const QChar c : reference) {
        const char16_t u = c.unicode();
        int place = 0;
        if (u >= u'A' && u <= u'Z')
            place = u - u'A' + 1;
        else if (u >= u'a' && u <= u'z')
            place = u - u'a' + 1;
        else
            break;
        value = value * 26 + place;
        ++letters;
        // Past XFD: the cell is not on a worksheet (and the fold would overflow).
        if (value - 1 > kLastColumnIndex) return std::nullopt;
    }
    if (letters == 0) return std::nullopt;
    return value - 1;
}

} // namespace corvanell
