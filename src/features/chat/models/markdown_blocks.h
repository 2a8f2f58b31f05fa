#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace corvanell {

// Where each block of a Markdown text starts and ends: blocks are separated
// by blank lines outside fenced code, so a fenced block with blank lines
// stays whole. Offsets into the text; no block is empty.
//
// A long fenced code block is cut into pieces of about
// `kMarkdownPieceLength` characters at line breaks (between two lines of
// code, never next to a blank line or the closing fence): every piece after
// the first begins with the block's fence line again (`fenceStart`), so it
// draws as the next lines of the same code, and a bubble lays out and draws
// only its last piece while the block streams. The pieces of one block
// stacked without a gap look exactly as the whole block; only a block whose
// fence line starts the line is cut. A cut is made once the line after it
// is complete, so a growing text cuts where the whole text does.
struct MarkdownBlockSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    // The fence line this piece of a cut code block begins with, or -1.
    qsizetype fenceStart = -1;
    qsizetype fenceLength = 0;
    bool continues() const { return fenceStart >= 0; }
    bool operator==(const MarkdownBlockSpan &) const = default;
};
inline constexpr qsizetype kMarkdownPieceLength = 4000;
QList<MarkdownBlockSpan> markdownBlockSpans(QStringView text, qsizetype from = 0);
// The Markdown a span's block is drawn from.
QString markdownBlockText(QStringView text, const MarkdownBlockSpan &span);
QStringList splitMarkdownBlocks(const QString &text);

// Whether a line of `text` reads from the right: its first strong letter is
// of a right-to-left script.
bool hasRightToLeftLine(QStringView text);

// A growing Markdown text as a list of blocks, one row each, for a bubble
// that draws one Text per block. Setting a text that extends the previous
// one reads only the new lines (the splitter's state is kept at the last
// complete line, so a long open block, a fenced one included, is not read
// again per piece): finished blocks keep their rows untouched (no change
// signal, so no new layout), the last block changes in place and new blocks
// are appended. The blocks are always exactly `markdownBlockSpans` of the
// whole text; a row that continues a cut code block says so
// (`continuesBlock`: drawn with no gap above it), and a row with a line
// that reads from the right (its first letter Arabic, Hebrew and the like:
// `rightToLeft`) says so too, since the text aligns such a line to the
// right edge of the width it is given.
class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    enum Role { TextRole = Qt::UserRole + 1, ContinuesRole, RightToLeftRole };
    explicit MarkdownBlockModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The splitter's state after the last complete line of a text.
    struct Scan {
        qsizetype pos = 0;  // start of the first line not read yet
        bool inFence = false;
        qsizetype blockStart = -1;
        qsizetype blockEnd = -1;
        MarkdownBlockSpan fence{-1, 0, -1, 0};  // the open fence's line (start, length), when it may be cut
        qsizetype blockFence = -1;               // the current block's fence line, when it continues one
        qsizetype blockFenceLength = 0;
        qsizetype cutAt = -1;  // a cut may follow this line end, if the next line allows it
        QList<MarkdownBlockSpan> finished;  // blocks ended before `pos`
    };
    // Reads `text`'s lines from `scan.pos`; complete lines move `scan` on,
    // the last line without its line break only counts for the result.
    static QList<MarkdownBlockSpan> readOn(Scan &scan, QStringView text);

Q_SIGNALS:
    void textChanged();

private:
    struct Row {
        QString text;
        bool continues = false;
        bool operator==(const Row &) const = default;
    };

    QString m_text;
    Scan m_scan;
    QList<Row> m_blocks;
};

// The work Qt's Markdown reader does for one block, in units of roughly one
// inline mark: its cost grows with the square of a block's marks, list
// items and images (4,000 code spans in one paragraph took seconds), so a
// block over `kMarkdownWorkLimit` is shown as its plain text instead.
// Counted in one pass; lines inside fenced code count one each.
qsizetype markdownWork(QStringView block);
inline constexpr qsizetype kMarkdownWorkLimit = 2000;

// Fills `doc` with a reply's block in one edit: as Markdown (raw HTML shown
// as text) when its work is within the limit, else as plain text. Nothing
// in it is ever loaded: each image becomes its alt text (or its address
// when it has none), so a reply can make the app neither fetch a URL nor
// read a local file (a document asks for its images while laid out).
// False when shown as plain text.
bool fillFromMarkdown(QTextDocument &doc, const QString &markdown);

// Fills a TextEdit's document from Markdown in one edit (`fillFromMarkdown`),
// so the document is laid out once per text. (A TextEdit given Markdown as
// its `text` lays its document out again after every piece the parser
// inserts, and loads the images it names.) Leave the TextEdit's `text` unset
// and give its `textDocument` here, with the Markdown once the TextEdit is
// complete (completing a TextEdit clears its document).
class MarkdownFill : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    // True while the block is shown as plain text (over the work limit).
    Q_PROPERTY(bool plain READ plain NOTIFY plainChanged)
public:
    explicit MarkdownFill(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    bool plain() const { return m_plain; }

Q_SIGNALS:
    void documentChanged();
    void markdownChanged();
    void plainChanged();

private:
    void fill();

    QPointer<QQuickTextDocument> m_document;
    QString m_markdown;
    QString m_filled;  // what the document holds now
    QTextDocument *m_filledDoc = nullptr;
    bool m_plain = false;
};

// Brings a document filled (`fillFromMarkdown`) from `filled` to what
// filling it from `markdown` gives, by appending to its end, when that is
// certain to be the same: `markdown` extends `filled`, and both are shown as
// plain text, or both are one fenced code block still open (no line after
// the fence that could close it), or `filled` ends in a paragraph's plain
// words and `markdown` adds only plain words on the same line (letters,
// digits, spaces, common punctuation: nothing that opens or closes a mark,
// an address or a table). A streamed code block or paragraph then costs its
// new characters only, not a parse of the whole block per piece.
// False (document untouched) when it must be filled anew.
bool appendToMarkdownFill(QTextDocument &doc, const QString &filled, const QString &markdown);

} // namespace corvanell
