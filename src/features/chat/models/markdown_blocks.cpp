#include "features/chat/models/markdown_blocks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace corvanell {

namespace {

bool isBlankLine(QStringView line) { return line.trimmed().isEmpty(); }

bool isFenceLine(QStringView line) {
    const QStringView t = line.trimmed();
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

// Weights of `markdownWork`, from the reader's measured costs (a block at
// the limit is read and laid out in tens of milliseconds, whatever it holds).
constexpr qsizetype kListItemWork = 3;
constexpr qsizetype kImageWork = 8;
constexpr qsizetype kAutolinkWork = 4;  // "://" or "www."

// Characters that open, close or escape an inline span, an entity or an
// autolink: each one splits the text the reader hands over.
bool isInlineMark(QChar c) {
    switch (c.unicode()) {
    case u'`': case u'*': case u'_': case u'~': case u'[': case u']': case u'<': case u'>':
    case u'\\': case u'&': case u':': case u'@': case u'|':
        return true;
    default:
        return false;
    }
}

// "- item", "* item", "+ item", "1. item", "2) item", after any indent or
// quote marks.
bool isListItemLine(QStringView line) {
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'>')) ++i;
    if (i >= n) return false;
    const auto endsMarker = [&](qsizetype at) { return at >= n || line[at] == u' ' || line[at] == u'\t'; };
    if (line[i] == u'-' || line[i] == u'*' || line[i] == u'+') return endsMarker(i + 1);
    qsizetype digits = 0;
    while (i < n && line[i].isDigit() && digits < 10) ++i, ++digits;
    return digits > 0 && i < n && (line[i] == u'.' || line[i] == u')') && endsMarker(i + 1);
}

// Each image of `doc` becomes its alt text (its address when it has none)
// in the image's own character format without the image, so laying the
// document out asks for no resource.
void replaceImagesWithText(QTextDocument &doc) {
    struct Image {
        int position;
        QString text;
        QTextCharFormat format;
    };
    QList<Image> images;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) continue;
            QString text = format.stringProperty(QTextFormat::ImageAltText);
            if (text.isEmpty()) text = format.toImageFormat().name();
            QTextCharFormat plain = format;
            for (int property : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
                                 int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth),
                                 int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality)})
                plain.clearProperty(property);
            // Equal images side by side share one fragment, one character each.
            for (int i = 0; i < fragment.length(); ++i) images.append({fragment.position() + i, text, plain});
        }
    }
    // From the end, so the positions still to come stay valid.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->text, it->format);
    }
}

} // namespace

qsizetype markdownWork(QStringView text) {
    qsizetype work = 0;
    bool inFence = false;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype eol = text.indexOf(u'\n', pos);
        if (eol < 0) eol = n;
        const QStringView line = text.mid(pos, eol - pos);
        pos = eol + 1;
        ++work;
        if (isFenceLine(line)) {
            inFence = !inFence;
            continue;
        }
        if (inFence) continue;  // code is taken as it stands
        if (isListItemLine(line)) work += kListItemWork;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            const QStringView rest = line.mid(i);
            if (c == u'!' && rest.startsWith(u"![")) work += kImageWork;
            else if (c == u':' && rest.startsWith(u"://")) work += kAutolinkWork;
            else if ((c == u'w' || c == u'W') && rest.startsWith(u"www.", Qt::CaseInsensitive)) work += kAutolinkWork;
            else if (isInlineMark(c)) ++work;
        }
    }
    return work;
}

bool fillFromMarkdown(QTextDocument &doc, const QString &markdown) {
    // One edit block: the layout and the TextEdit hear of the new content
    // once, when the block ends, after the images are gone. Nothing of it is
    // worth an undo step.
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    bool asMarkdown = true;
    if (markdown.isEmpty()) {
        doc.clear();
    } else if (markdownWork(markdown) > kMarkdownWorkLimit) {
        doc.setPlainText(markdown);
        asMarkdown = false;
    } else {
        doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
        replaceImagesWithText(doc);
    }
    edit.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    return asMarkdown;
}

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
    const bool plain = !fillFromMarkdown(*doc, m_markdown);
    if (plain == m_plain) return;
    m_plain = plain;
    Q_EMIT plainChanged();
}

} // namespace corvanell
