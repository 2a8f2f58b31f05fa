#include "features/chat/models/markdown_blocks.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <ostream>

namespace markdown_fill_test {

using namespace corvanell;

namespace {

// A document that records every resource its layout asks for and loads none.
class RecordingDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int, const QUrl &name) override {
        asked.append(name.toString());
        return {};
    }
};

// Lays the document out as a TextEdit does: every block, images included.
void layOut(QTextDocument &doc) {
    doc.setTextWidth(400);
    (void)doc.size();
}

bool hasImage(const QTextDocument &doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) return true;
    return false;
}

QString repeated(const QString &unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

} // namespace

// An image in a reply is never asked for, in any of Markdown's forms or as
// raw HTML; its alt text (or address) shows in its place.
TEST(MarkdownFill, ImagesBecomeTheirTextAndNothingIsLoaded) {
    const QString leak = QStringLiteral("http://127.0.0.1:9/leak/markdown-image?d=USER-SECRET-42");
    struct Case {
        const char *name;
        QString markdown;
        QStringList shown;     // texts the document holds
        QStringList notShown;  // texts it must not hold
    };
    const QList<Case> cases{
        {"inline image", QStringLiteral("See ![the chart](%1) here.").arg(leak), {QStringLiteral("See the chart here.")}, {}},
        {"local file", QStringLiteral("![x](file:///dev/zero)"), {QStringLiteral("x")}, {}},
        {"titled", QStringLiteral("![alt](%1 \"title\")").arg(leak), {QStringLiteral("alt")}, {}},
        {"reference", QStringLiteral("![logo][r]\n\n[r]: %1").arg(leak), {QStringLiteral("logo")}, {}},
        {"inside a link", QStringLiteral("[![badge](%1)](https://example.com)").arg(leak), {QStringLiteral("badge")}, {}},
        {"formatted alt", QStringLiteral("![**big** chart](%1)").arg(leak), {QStringLiteral("big chart")}, {}},
        {"side by side", QStringLiteral("![a](%1)![a](%1)").arg(leak), {QStringLiteral("aa")}, {}},
        {"in a table", QStringLiteral("| a |\n|---|\n| ![cell](%1) |").arg(leak), {QStringLiteral("cell")}, {}},
        {"in a list", QStringLiteral("- ![item](%1)").arg(leak), {QStringLiteral("item")}, {}},
        {"raw HTML", QStringLiteral("<img src=\"%1\"> and <b>tags</b>").arg(leak),
         {QStringLiteral("<img src=\"%1\"> and <b>tags</b>").arg(leak)}, {}},
        {"HTML block", QStringLiteral("<div><img src=\"%1\"></div>").arg(leak), {QStringLiteral("<img src=")}, {}},
    };
    for (const Case &c : cases) {
        RecordingDocument doc;
        EXPECT_TRUE(fillFromMarkdown(doc, c.markdown)) << c.name;
        layOut(doc);
        EXPECT_TRUE(doc.asked.isEmpty()) << c.name << ": asked for " << doc.asked.join(u' ').toStdString();
        EXPECT_FALSE(hasImage(doc)) << c.name;
        const QString text = doc.toPlainText();
        for (const QString &s : c.shown) EXPECT_TRUE(text.contains(s)) << c.name << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter)) << c.name;
    }
}

// The rest of a reply is still Markdown: a link stays a link, code stays code.
TEST(MarkdownFill, OrdinaryRepliesStayMarkdown) {
    QTextDocument doc;
    const QString reply = QStringLiteral("## Findings\n\nSome **bold** words, `code` and a [link](https://example.com).");
    EXPECT_TRUE(fillFromMarkdown(doc, reply));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Findings\nSome bold words, code and a link."));
    bool anchor = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            anchor = anchor || it.fragment().charFormat().anchorHref() == QStringLiteral("https://example.com");
    EXPECT_TRUE(anchor);

    // A long but ordinary block: a 60-item list and a paragraph of 150 marks.
    QString list;
    for (int i = 0; i < 60; ++i) list += QStringLiteral("- point %1 with `code` and **bold**\n").arg(i);
    EXPECT_LE(markdownWork(list), kMarkdownWorkLimit);
    EXPECT_TRUE(fillFromMarkdown(doc, list));
    const QString paragraph = repeated(QStringLiteral("some `code` and *more* "), 38);
    EXPECT_LE(markdownWork(paragraph), kMarkdownWorkLimit);
    EXPECT_TRUE(fillFromMarkdown(doc, paragraph));
}

// Blocks whose reading grows with the square of their marks, items or links
// are over the work limit: they are shown as the text they are.
TEST(MarkdownFill, CostlyBlocksAreShownAsTheirText) {
    struct Case {
        const char *name;
        QString markdown;
    };
    QString numbered;
    for (int i = 1; i <= 3000; ++i) numbered += QString::number(i) + QStringLiteral(". item\n");
    const QList<Case> cases{
        {"4,000 code spans in one paragraph", repeated(QStringLiteral("a `span` of code, "), 4000)},
        {"20,000 backtick pairs", repeated(QStringLiteral("`a` "), 20000)},
        {"unmatched backticks", repeated(QStringLiteral("`a"), 10000)},
        {"emphasis", repeated(QStringLiteral("**b** _c_ "), 2000)},
        {"a long list", repeated(QStringLiteral("- item\n"), 4000)},
        {"a numbered list", numbered},
        {"autolinks", repeated(QStringLiteral("https://example.com/x "), 2000)},
        {"www links", repeated(QStringLiteral("www.example.com "), 2000)},
        {"images", repeated(QStringLiteral("![a](http://127.0.0.1:9/x) "), 1000)},
        {"a table", QStringLiteral("| a | b |\n|---|---|\n") + repeated(QStringLiteral("| `x` | **y** |\n"), 1000)},
        {"soft breaks", repeated(QStringLiteral("line\n"), 3000)},
    };
    for (const Case &c : cases) {
        EXPECT_GT(markdownWork(c.markdown), kMarkdownWorkLimit) << c.name;
        RecordingDocument doc;
        EXPECT_FALSE(fillFromMarkdown(doc, c.markdown)) << c.name;
        EXPECT_EQ(doc.toPlainText(), c.markdown) << c.name;
        layOut(doc);
        EXPECT_TRUE(doc.asked.isEmpty()) << c.name;
    }
}

// The work is counted per line and mark; code inside a fence counts by lines
// only, so a long code block is still drawn as code.
TEST(MarkdownFill, WorkCountsMarksListItemsAndCodeLines) {
    EXPECT_EQ(markdownWork(u""), 0);
    EXPECT_EQ(markdownWork(u"plain words only"), 1);
    EXPECT_EQ(markdownWork(u"`a` **b**"), 1 + 6);
    EXPECT_EQ(markdownWork(u"- item"), 1 + 3);
    EXPECT_EQ(markdownWork(u"  12) item"), 1 + 3);
    EXPECT_EQ(markdownWork(u"-not an item"), 1);
    EXPECT_EQ(markdownWork(u"![a](b)"), 1 + 8 + 2);  // the image, and its brackets as marks
    EXPECT_EQ(markdownWork(u"see https://x.y"), 1 + 4);
    EXPECT_EQ(markdownWork(u"see WWW.x.y"), 1 + 4);

    QString code = QStringLiteral("```cpp\n");
    for (int i = 0; i < 600; ++i) code += QStringLiteral("if (a[i] && b[i] < *p) { q->r = `s`; }\n");
    code += QStringLiteral("```");
    EXPECT_EQ(markdownWork(code), 602);
    QTextDocument doc;
    EXPECT_TRUE(fillFromMarkdown(doc, code));
}

// Emptied, then filled again: the plain fallback leaves no trace on the next text.
TEST(MarkdownFill, RefillsFromScratch) {
    QTextDocument doc;
    EXPECT_FALSE(fillFromMarkdown(doc, repeated(QStringLiteral("`a` "), 3000)));
    EXPECT_TRUE(fillFromMarkdown(doc, QStringLiteral("**now** short")));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("now short"));
    EXPECT_TRUE(fillFromMarkdown(doc, QString()));
    EXPECT_TRUE(doc.isEmpty());
}

namespace {

// The document as drawn: each block's text, block format and the formats of
// its fragments.
QStringList drawn(const QTextDocument &doc) {
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QString line = block.text() + QStringLiteral(" |");
        const auto props = block.blockFormat().properties();
        for (auto it = props.cbegin(); it != props.cend(); ++it)
            line += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value().toString());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto chars = it.fragment().charFormat().properties();
            line += QStringLiteral(" [%1:").arg(it.fragment().length());
            for (auto c = chars.cbegin(); c != chars.cend(); ++c)
                line += QStringLiteral(" %1=%2").arg(c.key()).arg(c.value().toString());
            line += QLatin1Char(']');
        }
        out << line;
    }
    return out;
}

} // namespace

// A block growing piece by piece, as a reply streams: appending to the
// document where that is certain (an open fenced code block, a block shown
// as plain text) draws exactly what filling it anew from the whole text
// draws, at every piece; everything else is filled anew.
TEST(MarkdownFill, GrowingByAppendingDrawsExactlyAsAWholeFill) {
    QString longCode = QStringLiteral("```cpp\n");
    for (int i = 0; i < 40; ++i) longCode += QStringLiteral("    int value%1 = %1;\t// `tick` ~ ok\n").arg(i);
    // One inline mark per character: shown as plain text past 2,000.
    const QString overLimit = QStringLiteral("*_~`|[").repeated(900);
    struct Case {
        const char *name;
        QString text;
        enum { often, sometimes, never } appends;  // how often a piece takes the append path
    };
    const Case cases[] = {
        {"open code block", longCode, Case::often},
        {"code block closed at the end", longCode + QStringLiteral("```"), Case::often},
        {"closed, then a paragraph", longCode + QStringLiteral("```\nafter *the* fence"), Case::often},
        {"blank lines and indents in code", QStringLiteral("```\nfirst\n\n\n   indented\n\t\ttabs\n\nlast\n\n"), Case::sometimes},
        {"tilde fence with backticks inside", QStringLiteral("~~~python\nprint('```')\nx = 1\n~~~~\nafter"), Case::sometimes},
        {"backticks in a backtick fence's words", QStringLiteral("```a`b\nnot code\n"), Case::never},
        {"indented fence", QStringLiteral("  ```\ncode\n"), Case::never},
        {"prose with marks", QStringLiteral("A paragraph with **bold**, `code` and a [link](https://example.com)."), Case::sometimes},
        {"plain words", QStringLiteral("A plain paragraph, with commas, full stops. And (brackets) - dashes! Even "
                                       "\"quotes\" and it's long enough to wrap onto another line or two."), Case::often},
        {"a heading, a list item, a quote", QStringLiteral("## A heading that grows\n- a list item that grows too\n"
                                                           "> and a quote after it, growing"), Case::sometimes},
        {"a line turning into a list, a rule, a heading", QStringLiteral("Text\n1. one\n- - -\n===\n12345 words"), Case::sometimes},
        {"addresses and mail", QStringLiteral("see www.example.com or http://example.org/x and me@example.com now wwwx"), Case::sometimes},
        {"marks closed by later words", QStringLiteral("an *open mark and words* then _under_ and `tick and ~~gone~~ "
                                                       "&amp; done &copy [x](y \"t\") end"), Case::sometimes},
        {"trailing and double spaces", QStringLiteral("two  spaces   here and trailing   \nnext line   after  "), Case::sometimes},
        {"a table row growing", QStringLiteral("| a | b |\n|---|---|\n| one | two and more words"), Case::never},
        {"a closed code block, then words", QStringLiteral("```\ncode\n```\nwords after the fence keep coming"), Case::sometimes},
        {"indented code", QStringLiteral("    indented code that grows with words"), Case::never},
        {"letters outside the basic plane", QStringLiteral("caf\u00E9 na\u00EFve \U0001F600 words \u4E2D\u6587 more words"), Case::sometimes},
        {"over the work limit, as plain text", overLimit, Case::often},
        {"carriage returns", QStringLiteral("```\r\nline one\r\nline two\r\n"), Case::sometimes},
    };
    for (const Case &c : cases) {
        for (int piece : {1, 3, 17, 120}) {
            QTextDocument streamed;
            QString filled;
            int appended = 0, steps = 0;
            for (qsizetype end = piece; end < c.text.size() + piece; end += piece) {
                const QString text = c.text.left(end);
                ++steps;
                if (appendToMarkdownFill(streamed, filled, text)) ++appended;
                else fillFromMarkdown(streamed, text);
                filled = text;
                QTextDocument whole;
                fillFromMarkdown(whole, text);
                ASSERT_EQ(drawn(streamed), drawn(whole)) << c.name << ", pieces of " << piece << ", at " << end;
            }
            if (c.appends == Case::often && piece <= 3) {
                EXPECT_GT(appended * 2, steps) << c.name << ", pieces of " << piece;
            }
            if (c.appends == Case::never) {
                EXPECT_EQ(appended, 0) << c.name << ", pieces of " << piece;
            }
        }
    }
}

namespace {

// A long fenced code block of `lines` lines.
QString codeLines(int lines, const QString &fence = QStringLiteral("```cpp")) {
    QString out = fence + QLatin1Char('\n');
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("    auto value%1 = compute(input[%1], options.scale * %1);  // step %1\n").arg(i);
    return out;
}

struct PieceRow {
    QString text;
    bool continues;
    bool operator==(const PieceRow &) const = default;
};

QList<PieceRow> rowsOf(const MarkdownBlockModel &model) {
    QList<PieceRow> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.append({model.data(model.index(r), MarkdownBlockModel::TextRole).toString(),
                     model.data(model.index(r), MarkdownBlockModel::ContinuesRole).toBool()});
    return rows;
}

QList<PieceRow> wholeRows(const QString &text) {
    QList<PieceRow> rows;
    for (const MarkdownBlockSpan &s : markdownBlockSpans(text)) rows.append({markdownBlockText(text, s), s.continues()});
    return rows;
}

void PrintTo(const PieceRow &row, std::ostream *os) {
    *os << (row.continues ? "+" : "") << row.text.size() << ":" << row.text.left(40).toStdString();
}

// Texts with long code blocks, as replies bring them.
struct PieceCase {
    const char *name;
    QString text;
    int minPieces;  // rows the whole text makes at least
};

QList<PieceCase> pieceCases() {
    const QString table = QStringLiteral("| step | before | after |\n|---|---|---|\n| read | 1.2 s | 0.1 s |\n\n");
    QString blanks = QStringLiteral("```\n");
    for (int i = 0; i < 400; ++i) blanks += i % 3 ? QStringLiteral("code line %1 with some words in it\n").arg(i) : QStringLiteral("\n");
    return {
        {"one open code block", codeLines(150), 3},
        {"closed, then a paragraph", codeLines(120) + QStringLiteral("```\n\nAfter the *code*."), 3},
        {"closed mid-line, text right after", codeLines(120) + QStringLiteral("```\nno blank line before this"), 3},
        {"a table, then code, then a table", table + codeLines(130) + QStringLiteral("```\n\n") + table, 5},
        {"blank lines inside the code", blanks, 2},
        {"tilde fence with backtick lines", codeLines(120, QStringLiteral("~~~python")) + QStringLiteral("```\n~~~\n"), 3},
        {"indented fence (never cut)", QStringLiteral("- item\n\n  ```\n") + codeLines(100).mid(7), 2},
        {"two long blocks", codeLines(80) + QStringLiteral("```\n\n") + codeLines(80) + QStringLiteral("```"), 4},
        {"carriage returns", codeLines(110).replace(QStringLiteral("\n"), QStringLiteral("\r\n")), 2},
    };
}

// The documents a column of blocks draws, one per row, margins as a TextEdit's.
QTextDocument *filled(QList<std::shared_ptr<QTextDocument>> &keep, const QString &markdown) {
    auto doc = std::make_shared<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setTextWidth(400);
    fillFromMarkdown(*doc, markdown);
    keep.append(doc);
    return doc.get();
}

} // namespace

// A long code block streamed in any pieces (its fence split across them,
// closed in the middle of one, a table arriving in parts) is cut into rows
// exactly as the whole text is, at every piece.
TEST(MarkdownCodePieces, GrowingInAnyPiecesCutsAsTheWholeText) {
    for (const PieceCase &c : pieceCases()) {
        for (int piece : {3, 61, 997, 4096}) {
            MarkdownBlockModel model;
            for (qsizetype end = piece; end < c.text.size() + piece; end += piece) {
                const QString prefix = c.text.left(end);
                model.setText(prefix);
                ASSERT_EQ(rowsOf(model), wholeRows(prefix)) << c.name << ", pieces of " << piece << ", at " << end;
            }
        }
        const QList<PieceRow> rows = wholeRows(c.text);
        EXPECT_GE(rows.size(), c.minPieces) << c.name;
        const bool cut = std::any_of(rows.cbegin(), rows.cend(), [](const PieceRow &r) { return r.continues; });
        EXPECT_EQ(cut, !QByteArray(c.name).contains("never")) << c.name;
        if (cut) {
            for (const PieceRow &r : rows) EXPECT_LE(r.text.size(), kMarkdownPieceLength + 200) << c.name;
        }
    }
}

// The rows of a cut code block, drawn one under the other with no gap, draw
// exactly the whole block: the same lines in the same formats, the same height.
TEST(MarkdownCodePieces, PiecesDrawAsTheWholeBlock) {
    for (const PieceCase &c : pieceCases()) {
        const QList<MarkdownBlockSpan> spans = markdownBlockSpans(c.text);
        for (qsizetype i = 0; i < spans.size();) {
            qsizetype j = i + 1;
            while (j < spans.size() && spans[j].continues()) ++j;
            QList<std::shared_ptr<QTextDocument>> keep;
            QStringList pieces;
            qreal height = 0;
            for (qsizetype k = i; k < j; ++k) {
                QTextDocument *doc = filled(keep, markdownBlockText(c.text, spans[k]));
                pieces << drawn(*doc);
                height += doc->size().height();
            }
            const qsizetype end = spans[j - 1].start + spans[j - 1].length;
            QTextDocument *whole = filled(keep, c.text.mid(spans[i].start, end - spans[i].start));
            EXPECT_EQ(pieces, drawn(*whole)) << c.name << ", block " << i;
            EXPECT_EQ(height, whole->size().height()) << c.name << ", block " << i;
            i = j;
        }
    }
}

} // namespace markdown_fill_test
