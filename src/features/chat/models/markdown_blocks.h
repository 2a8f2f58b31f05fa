#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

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

// Fills a TextEdit's document from Markdown in one edit, so the document is
// laid out once per text. (A TextEdit given Markdown as its `text` lays its
// document out again after every piece the parser inserts: the cost grows
// with the square of the block's length.) Leave the TextEdit's `text` unset
// and give its `textDocument` here, with the Markdown once the TextEdit is
// complete (completing a TextEdit clears its document).
class MarkdownFill : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
public:
    explicit MarkdownFill(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);

Q_SIGNALS:
    void documentChanged();
    void markdownChanged();

private:
    void fill();

    QPointer<QQuickTextDocument> m_document;
    QString m_markdown;
};

} // namespace corvanell
