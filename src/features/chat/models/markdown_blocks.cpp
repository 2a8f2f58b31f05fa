#include "features/chat/models/markdown_blocks.h"

#include <QTextCursor>
#include <QTextDocument>

namespace corvanell {

namespace {

bool isBlankLine(QStringView line) { return line.trimmed().isEmpty(); }

bool isFenceLine(QStringView line) {
    const QStringView t = line.trimmed();
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

} // namespace

QList<MarkdownBlockSpan> markdownBlockSpans(QStringView text, qsizetype from) {
    QList<MarkdownBlockSpan> spans;
    bool inFence = false;
    qsizetype blockStart = -1;
    qsizetype blockEnd = -1;  // end of the last non-blank line of the block
    qsizetype pos = from;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype eol = text.indexOf(u'\n', pos);
        if (eol < 0) eol = n;
        const QStringView line = text.mid(pos, eol - pos);
        if (!inFence && isBlankLine(line)) {
            if (blockStart >= 0) spans.append({blockStart, blockEnd - blockStart});
            blockStart = -1;
        } else {
            if (blockStart < 0) blockStart = pos;
            blockEnd = eol;
            if (isFenceLine(line)) inFence = !inFence;
        }
        pos = eol + 1;
    }
    if (blockStart >= 0) spans.append({blockStart, blockEnd - blockStart});
    return spans;
}

QStringList splitMarkdownBlocks(const QString &text) {
    QStringList out;
    for (const auto &s : markdownBlockSpans(text)) out.append(text.mid(s.start, s.length));
    return out;
}

MarkdownBlockModel::MarkdownBlockModel(QObject *parent) : QAbstractListModel(parent) {}

void MarkdownBlockModel::setText(const QString &text) {
    if (text == m_text) return;
    // Finished blocks stay when the new text keeps everything before the last block.
    qsizetype keep = 0;
    if (m_spans.size() > 1) {
        const qsizetype lastStart = m_spans.last().start;
        if (text.size() >= lastStart && QStringView(text).left(lastStart) == QStringView(m_text).left(lastStart))
            keep = m_spans.size() - 1;
    }
    const qsizetype from = keep > 0 ? m_spans.at(keep).start : 0;
    const QList<MarkdownBlockSpan> tail = markdownBlockSpans(text, from);
    QList<MarkdownBlockSpan> spans = m_spans.mid(0, keep);
    spans.append(tail);
    QStringList blocks = m_blocks.mid(0, keep);
    for (const auto &s : tail) blocks.append(text.mid(s.start, s.length));

    m_text = text;
    const int oldCount = int(m_blocks.size());
    const int newCount = int(blocks.size());
    m_spans = spans;
    // Rows present before and after: signal only those whose text changed.
    const int common = std::min(oldCount, newCount);
    int firstChanged = -1, lastChanged = -1;
    for (int i = int(keep); i < common; ++i) {
        if (m_blocks.at(i) != blocks.at(i)) {
            if (firstChanged < 0) firstChanged = i;
            lastChanged = i;
        }
    }
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_blocks = blocks;
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) m_blocks.append(blocks.at(i));
        for (int i = 0; i < oldCount; ++i) m_blocks[i] = blocks.at(i);
        endInsertRows();
    } else {
        m_blocks = blocks;
    }
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged), {TextRole});
    Q_EMIT textChanged();
}

int MarkdownBlockModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_blocks.size() || role != TextRole) return {};
    return m_blocks.at(index.row());
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const { return {{TextRole, "blockText"}}; }

void MarkdownFill::setDocument(QQuickTextDocument *document) {
    if (document == m_document) return;
    m_document = document;
    fill();
    Q_EMIT documentChanged();
}

void MarkdownFill::setMarkdown(const QString &markdown) {
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    fill();
    Q_EMIT markdownChanged();
}

void MarkdownFill::fill() {
    QTextDocument *doc = m_document ? m_document->textDocument() : nullptr;
    if (!doc) return;
    // One edit block: the layout and the TextEdit hear of the new content
    // once, when the block ends. Nothing of it is worth an undo step.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (m_markdown.isEmpty()) doc->clear();
    else doc->setMarkdown(m_markdown);
    edit.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

} // namespace corvanell
