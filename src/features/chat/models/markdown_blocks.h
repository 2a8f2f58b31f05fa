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
struct MarkdownBlockSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};
QList<MarkdownBlockSpan> markdownBlockSpans(QStringView text, qsizetype from = 0);
QStringList splitMarkdownBlocks(const QString &text);

// A growing Markdown text as a list of blocks, one row each, for a bubble
// that draws one Text per block. Setting a text that extends the previous
// one re-reads only from the start of the last block: finished blocks keep
// their rows untouched (no change signal, so no new layout), the last block
// changes in place and new blocks are appended.
class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    enum Role { TextRole = Qt::UserRole + 1 };
    explicit MarkdownBlockModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QList<MarkdownBlockSpan> m_spans;
    QStringList m_blocks;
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
    bool m_plain = false;
};

} // namespace corvanell
