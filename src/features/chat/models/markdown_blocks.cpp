#include "features/chat/models/markdown_blocks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <algorithm>
#include <optional>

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
    MarkdownBlockModel::Scan scan;
    scan.pos = from;
    return MarkdownBlockModel::readOn(scan, text);
}

QString markdownBlockText(QStringView text, const MarkdownBlockSpan &span) {
    if (!span.continues()) return text.mid(span.start, span.length).toString();
    QString out;
    out.reserve(span.fenceLength + 1 + span.length);
    out.append(text.mid(span.fenceStart, span.fenceLength));
    out.append(QLatin1Char('\n'));
    out.append(text.mid(span.start, span.length));
    return out;
}

QStringList splitMarkdownBlocks(const QString &text) {
    QStringList out;
    for (const auto &s : markdownBlockSpans(text)) out.append(markdownBlockText(text, s));
    return out;
}

MarkdownBlockModel::MarkdownBlockModel(QObject *parent) : QAbstractListModel(parent) {}

QList<MarkdownBlockSpan> MarkdownBlockModel::readOn(Scan &scan, QStringView text) {
    const qsizetype n = text.size();
    // Reads the line from `at.pos` to `eol`; `complete` when a line break ends it.
    const auto read = [&text](Scan &at, qsizetype eol, bool complete) {
        const QStringView line = text.mid(at.pos, eol - at.pos);
        const bool blank = isBlankLine(line);
        if (!at.inFence && blank) {
            if (at.blockStart >= 0)
                at.finished.append({at.blockStart, at.blockEnd - at.blockStart, at.blockFence, at.blockFenceLength});
            at.blockStart = -1;
            at.cutAt = -1;
        } else {
            const bool fence = isFenceLine(line);
            // A long code block is cut before a complete line of code that
            // follows one (the closing fence and blank lines stay with the
            // lines before them).
            if (at.cutAt >= 0 && complete && !fence && !blank) {
                at.finished.append({at.blockStart, at.cutAt - at.blockStart, at.blockFence, at.blockFenceLength});
                at.blockStart = at.pos;
                at.blockFence = at.fence.start;
                at.blockFenceLength = at.fence.length;
            }
            at.cutAt = -1;
            if (at.blockStart < 0) {
                at.blockStart = at.pos;
                at.blockFence = -1;
                at.blockFenceLength = 0;
            }
            at.blockEnd = eol;
            if (fence) {
                at.inFence = !at.inFence;
                // Only a fence at the line's start is repeated: an indented
                // one may belong to a list item.
                at.fence = at.inFence && !line.startsWith(u' ') && !line.startsWith(u'\t')
                               ? MarkdownBlockSpan{at.pos, eol - at.pos}
                               : MarkdownBlockSpan{-1, 0};
            } else if (at.inFence && at.fence.start >= 0 && complete && !blank &&
                       eol - at.blockStart >= kMarkdownPieceLength) {
                at.cutAt = eol;
            }
        }
        at.pos = eol + 1;
    };
    for (qsizetype eol = text.indexOf(u'\n', scan.pos); eol >= 0; eol = text.indexOf(u'\n', scan.pos))
        read(scan, eol, true);
    // The last line, still growing: read on a copy.
    Scan last = scan;
    last.finished.clear();
    if (last.pos < n) read(last, n, false);
    QList<MarkdownBlockSpan> spans = scan.finished;
    spans.append(last.finished);
    if (last.blockStart >= 0)
        spans.append({last.blockStart, last.blockEnd - last.blockStart, last.blockFence, last.blockFenceLength});
    return spans;
}

void MarkdownBlockModel::setText(const QString &text) {
    if (text == m_text) return;
    // A continuation is read on from the last complete line; finished
    // blocks before it keep their rows.
    const bool continues = text.size() > m_text.size() && QStringView(text).startsWith(m_text);
    if (!continues) m_scan = Scan{};
    const qsizetype keep = continues ? m_scan.finished.size() : 0;
    const QList<MarkdownBlockSpan> spans = readOn(m_scan, text);
    QList<Row> blocks = m_blocks.mid(0, keep);
    for (qsizetype i = keep; i < spans.size(); ++i) blocks.append({markdownBlockText(text, spans[i]), spans[i].continues()});

    m_text = text;
    const int oldCount = int(m_blocks.size());
    const int newCount = int(blocks.size());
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
        for (int i = int(keep); i < oldCount; ++i) m_blocks[i] = blocks.at(i);
        endInsertRows();
    } else {
        m_blocks = blocks;
    }
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged), {TextRole, ContinuesRole, RightToLeftRole});
    Q_EMIT textChanged();
}

bool hasRightToLeftLine(QStringView text) {
    // Each line is a paragraph of its own to the layout (a list item, a
    // line of code), whose direction its first strong letter sets.
    for (QStringView line : text.tokenize(u'\n'))
        if (line.isRightToLeft()) return true;
    return false;
}

int MarkdownBlockModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_blocks.size()) return {};
    const Row &row = m_blocks.at(index.row());
    switch (role) {
    case TextRole: return row.text;
    case ContinuesRole: return row.continues;
    case RightToLeftRole: return hasRightToLeftLine(row.text);
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const {
    return {{TextRole, "blockText"}, {ContinuesRole, "continuesBlock"}, {RightToLeftRole, "rightToLeft"}};
}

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

namespace {

// A line that closes a fence, or may once more of it arrives: only fence
// characters after the indent.
bool mayCloseFence(QStringView line) {
    const QStringView t = line.trimmed();
    return !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c == u'`' || c == u'~'; });
}

// The code of `block` when it is one fenced code block still open: the text
// after its fence line. Null otherwise.
std::optional<QStringView> openFenceCode(QStringView block) {
    if (!(block.startsWith(u"```") || block.startsWith(u"~~~"))) return std::nullopt;
    const qsizetype firstEol = block.indexOf(u'\n');
    if (firstEol < 0) return QStringView();
    // A backtick fence's words may hold no backtick (else it opens no code).
    if (block.startsWith(u'`') && block.mid(3, firstEol - 3).contains(u'`')) return std::nullopt;
    const QStringView code = block.mid(firstEol + 1);
    for (qsizetype pos = 0; pos <= code.size();) {
        qsizetype eol = code.indexOf(u'\n', pos);
        if (eol < 0) eol = code.size();
        if (mayCloseFence(code.mid(pos, eol - pos))) return std::nullopt;
        pos = eol + 1;
    }
    return code;
}

// Characters that can neither start, end nor change an inline span, an
// autolink, an entity or a line's kind when they follow a plain word:
// letters, digits, spaces and the commonest punctuation.
bool isPlainProseChar(QChar c) {
    switch (c.unicode()) {
    case u' ': case u'.': case u',': case u'!': case u'?': case u'\'': case u'"': case u'(': case u'-':
        return true;
    default:
        return c.isLetterOrNumber();
    }
}

// Where `filled` ends in the middle of a paragraph's plain words, so that
// `added` (plain words too) only lengthens its last run of text: the
// document's text of a fill of `filled` followed by `added` is the document
// of `filled` with `added` appended, in the format of its last character.
// Null otherwise. Also null where a line's kind could still change (its
// first word not yet followed by a space, a line of marks only), in tables
// and code, and where "www" could become an address. Returns the added text
// as the document shows it: a block's trailing spaces are not shown, so the
// spaces `filled` ended with come with the next words.
std::optional<QStringView> plainProseGrowth(QStringView filled, QStringView markdown) {
    const QStringView added = markdown.mid(filled.size());
    if (!std::all_of(added.cbegin(), added.cend(), isPlainProseChar)) return std::nullopt;
    QStringView shown = filled;
    while (shown.endsWith(u' ')) shown.chop(1);
    if (shown.isEmpty() || !isPlainProseChar(shown.back())) return std::nullopt;
    // The last word of `filled` and the words added: plain, and no address.
    qsizetype wordStart = shown.size();
    while (wordStart > 0 && shown[wordStart - 1] != u' ' && shown[wordStart - 1] != u'\n') --wordStart;
    const QStringView lastWord = shown.mid(wordStart);
    if (!std::all_of(lastWord.cbegin(), lastWord.cend(), isPlainProseChar)) return std::nullopt;
    if (lastWord.contains(u"www", Qt::CaseInsensitive) || added.contains(u"www", Qt::CaseInsensitive))
        return std::nullopt;
    // (A word cut inside "www" would only show at the next piece.)
    if (lastWord.endsWith(u'w', Qt::CaseInsensitive) && added.startsWith(u'w', Qt::CaseInsensitive))
        return std::nullopt;
    // The block holds no table, no code and no indented first line.
    if (filled.contains(u'|') || filled.contains(u'\t') || filled.contains(u'\r') || filled.startsWith(u"    "))
        return std::nullopt;
    for (qsizetype pos = 0; pos < filled.size();) {
        qsizetype eol = filled.indexOf(u'\n', pos);
        if (eol < 0) eol = filled.size();
        if (isFenceLine(filled.mid(pos, eol - pos))) return std::nullopt;
        pos = eol + 1;
    }
    // The last line's kind is settled: its first word is followed by a
    // space, and it holds a letter or digit (a line of marks may still turn
    // into a rule or a heading's underline).
    const QStringView line = shown.mid(shown.lastIndexOf(u'\n') + 1).trimmed();
    const qsizetype firstSpace = line.indexOf(u' ');
    if (firstSpace < 0 || !std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return std::nullopt;
    QStringView growth = markdown.mid(shown.size());
    while (growth.endsWith(u' ')) growth.chop(1);
    return growth;
}

} // namespace

bool appendToMarkdownFill(QTextDocument &doc, const QString &filled, const QString &markdown) {
    if (filled.isEmpty() || markdown.size() <= filled.size() || !QStringView(markdown).startsWith(filled)) return false;
    const bool plainBefore = markdownWork(filled) > kMarkdownWorkLimit;
    const bool plainAfter = markdownWork(markdown) > kMarkdownWorkLimit;
    if (plainBefore != plainAfter) return false;
    if (!plainAfter && !openFenceCode(filled)) {
        // A paragraph whose plain words grow: the new words go after the
        // last ones, in their format.
        const auto growth = plainProseGrowth(filled, markdown);
        if (!growth) return false;
        QTextCursor end(&doc);
        end.movePosition(QTextCursor::End);
        if (end.currentTable() || end.currentFrame() != doc.rootFrame()) return false;
        QStringView shown = filled;
        while (shown.endsWith(u' ')) shown.chop(1);
        const QStringView lastWord = shown.mid(shown.lastIndexOf(u' ') + 1);
        if (!end.block().text().endsWith(lastWord.mid(lastWord.lastIndexOf(u'\n') + 1))) return false;
        if (growth->isEmpty()) return true;
        const bool undo = doc.isUndoRedoEnabled();
        doc.setUndoRedoEnabled(false);
        end.insertText(growth->toString());
        doc.setUndoRedoEnabled(undo);
        return true;
    }
    // The document's text before and after, as a fill would give it.
    QStringView before = filled, after = markdown;
    if (!plainAfter) {
        const auto codeBefore = openFenceCode(filled);
        const auto codeAfter = codeBefore ? openFenceCode(markdown) : std::nullopt;
        if (!codeBefore || !codeAfter || codeBefore->isEmpty()) return false;
        // The reader ends an open code block's last line; a line break
        // still waiting for its line is not in the document.
        before = *codeBefore;
        after = *codeAfter;
        if (before.endsWith(u'\n')) before.chop(1);
        if (after.endsWith(u'\n')) after.chop(1);
        if (!after.startsWith(before)) return false;
    }
    // The document must hold exactly `before` (else it is filled anew), and
    // the new text nothing a reader would turn into something else.
    if (doc.characterCount() - 1 != before.size()) return false;
    const QStringView added = after.mid(before.size());
    // (The reader turns a code line's tabs into spaces, and drops CR and NUL.)
    if (!plainAfter && added.contains(u'\t')) return false;
    if (added.contains(u'\r') || added.contains(QChar(0))) return false;
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    QTextCursor edit(&doc);
    edit.movePosition(QTextCursor::End);
    edit.insertText(added.toString());
    doc.setUndoRedoEnabled(undo);
    return true;
}

void MarkdownFill::fill() {
    QTextDocument *doc = m_document ? m_document->textDocument() : nullptr;
    if (!doc) return;
    if (doc == m_filledDoc && appendToMarkdownFill(*doc, m_filled, m_markdown)) {
        m_filled = m_markdown;
        return;
    }
    m_filledDoc = doc;
    m_filled = m_markdown;
    const bool plain = !fillFromMarkdown(*doc, m_markdown);
    if (plain == m_plain) return;
    m_plain = plain;
    Q_EMIT plainChanged();
}

} // namespace corvanell
