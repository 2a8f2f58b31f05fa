#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanell {

// Plain text out of Office Open XML files (a ZIP archive of XML parts) so
// they can ride along with a chat message as text attachments: a Word
// document's paragraphs, one per line, and the first worksheet of an Excel
// workbook as tab-separated rows. Formatting, images, other sheets and
// formulas are ignored. Nothing throws: every failure is logged (tag
// "OfficeDocExtractor") and gives nothing.
//
// Outside input is bounded: a part that unpacks to more than
// kMaxPartBytes refuses the file (a small archive can inflate to
// gigabytes), so does a text that grows past kMaxTextChars (nested
// paragraphs or far-right cells repeated over many rows), and cells past
// the last spreadsheet column (XFD) are skipped. A part that declares a
// document type (DOCTYPE, where entities are declared) is refused before its
// content is read, the text is gathered piece by piece against that limit,
// and a failure such as running out of memory is caught and logged like any
// other: the file is refused.
class OfficeDocExtractor {
public:
    static constexpr qint64 kMaxPartBytes = 32 * 1024 * 1024;
    static constexpr qsizetype kMaxTextChars = 20 * 1024 * 1024;
    // XFD, the last column of a worksheet, zero-based.
    static constexpr int kLastColumnIndex = 16383;

    // The text of every "w:p" of word/document.xml, in document order, one
    // per line, trimmed.
    std::optional<QString> extractDocx(const QByteArray &bytes) const;
    // The first worksheet's rows joined by line breaks, each row's cells by
    // tabs, a gap left empty; not trimmed.
    std::optional<QString> extractXlsx(const QByteArray &bytes) const;

    // The entries of a shared-string table ("si", each the joined "t" below
    // it); empty when the part cannot be parsed.
    static QStringList parseSharedStrings(const QByteArray &bytes);
    // The zero-based column of a cell reference ("A1" 0, "AA3" 26); nothing
    // without leading letters or past XFD.
    static std::optional<int> columnIndexFromRef(const QString &reference);

private:
    static std::optional<QString> docxText(const QByteArray &bytes);
    static std::optional<QString> xlsxText(const QByteArray &bytes);
    static QStringList sharedStrings(const QByteArray &bytes);
};

} // namespace corvanell
