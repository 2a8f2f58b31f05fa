/*
 * Feeds hand-built Word and Excel archives to OfficeDocExtractor and compares the plain text it
 * gives, or the warning it logs when it gives none. Most cases state just the XML inside a body or
 * sheet; small helpers pack it into an in-memory ZIP and run a new extractor over it, so
 * unpacking, parsing and text assembly are tested together. A failure shows up twice, as an empty
 * optional and as a log line. Captured logs are therefore cleared between steps, since the checks
 * read the first line or the complete list. The last two tests use small inputs that would grow
 * very large, to pin the size limits and the refusal of document types.
 */
#include "features/chat/services/office_doc_extractor.h"
#include "office_files.h"
#include "support/log_capture.h"
#include "support/peak_memory.h"

#include <gtest/gtest.h>

namespace office_doc_extractor_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The text goes into the XML unescaped, so a case containing < or & would change the markup
// instead of the text.
QString paragraph(const QString &text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// An empty optional means the file was refused, while an empty string means it was read and held
// no text. The tests keep the two apart.
std::optional<QString> docx(const QString &body) { return OfficeDocExtractor().extractDocx(docxOf(body)); }
// With `shared` left empty, xlsxOf writes no shared-string part at all rather than an empty table.
std::optional<QString> xlsx(const QString &rows, const QString &shared = {}) {
    return OfficeDocExtractor().extractXlsx(xlsxOf(rows, shared));
}

} // namespace

// Pins how paragraphs become lines: runs join directly, paragraphs are separated by one line
// break, and a body without paragraphs is a success with empty text.
TEST(OfficeDocExtractorTest, WordParagraphs) {
    struct Case {
        const char *what;
        QString body;
        QString text;
    };
    // In the first case five paragraphs would join as "\nOne\n\nTwo\n"; the expected text keeps
    // the empty line in the middle and drops the breaks at both ends. In the text box case the
    // outer paragraph collects everything below it, boxed text included, and comes first, then the
    // inner paragraph is listed again on its own line.
    const QList<Case> cases{
        {"empty paragraph between two",
         "<w:p/>" + paragraph("One") + "<w:p/>" + paragraph("Two") + "<w:p></w:p>", "One\n\nTwo"},
        {"runs joined without separators",
         R"(<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t xml:space="preserve">lo </w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>)",
         "Hello world"},
        {"a text box repeats as its own paragraph",
         R"(<w:p><w:r><w:t>Before </w:t></w:r><w:r><w:pict><w:txbxContent>)" + paragraph("Boxed") +
             R"(</w:txbxContent></w:pict></w:r><w:r><w:t> after</w:t></w:r></w:p>)",
         "Before Boxed after\nBoxed"},
        {"non-ASCII text", paragraph("Café Ελληνικά 日本語 😀"), "Café Ελληνικά 日本語 😀"},
        {"no paragraphs", "", ""},
    };
    for (const auto &c : cases) {
        const auto text = docx(c.body);
        // Stops the test before the next line dereferences an empty optional; the name says which
        // case failed.
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(*text, c.text) << c.what;
    }
}

// Walks through three stages of failure in order: the archive cannot be opened, the main part is
// absent, and the part is there but its XML ends with elements still open. Each stage has its own
// warning, so a log tells them apart.
TEST(OfficeDocExtractorTest, UnreadableWordFilesGiveNothing) {
    LogCapture logs;
    OfficeDocExtractor extractor;
    EXPECT_FALSE(extractor.extractDocx("not a zip archive at all").has_value());
    // The comparison covers the prefix alone, leaving the detailed reason after the colon free to
    // vary.
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] DOCX zip decode failed: "));
    logs.clear();
    EXPECT_FALSE(extractor.extractDocx(zipOf({{"word/other.xml", "<x/>"}})).has_value());
    // Comparing the whole list also proves that one failure logs one warning.
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [OfficeDocExtractor] DOCX missing word/document.xml"});
    logs.clear();
    EXPECT_FALSE(extractor.extractDocx(zipOf({{"word/document.xml", "<w:p><w:t>open"}})).has_value());
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] DOCX XML parse failed: "));
}

TEST(OfficeDocExtractorTest, SheetRowsCellsAndSharedStrings) {
    // Valid indexes are 0 to 2. Entry 1 is split over two rich-text runs and must read as "rich".
    const QString shared = R"(<si><t>zero</t></si><si><r><t>ri</t></r><r><t>ch</t></r></si><si><t>Grüße</t></si>)";
    struct Case {
        const char *what;
        QString rows;
        QString text;
    };
    // Cells are placed by the column in their reference, and one tab separates neighbouring
    // columns up to the last cell of the row. So A1 and C1 give "1\t\t3", and a lone XFD1 is
    // preceded by 16,383 tabs. In the shared-string row the indexes -1, 3 and "two" match no
    // entry, yet B to D keep their places, giving four tabs between "rich" and "Grüße". A row
    // whose cells are all skipped adds no line break either, which is why "\tkept" and the XFD row
    // stand alone.
    const QList<Case> cases{
        {"gap between A and C", R"(<row><c r="A1"><v>1</v></c><c r="C1"><v>3</v></c></row>)", "1\t\t3"},
        {"first cell in C", R"(<row><c r="C1"><v>x</v></c></row><row><c r="A2"><v>y</v></c></row>)", "\t\tx\ny"},
        {"shared strings, rich runs joined, out of range empty",
         R"(<row><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>-1</v></c><c r="C1" t="s"><v>3</v></c>)"
         R"(<c r="D1" t="s"><v>two</v></c><c r="E1" t="s"><v>2</v></c></row>)",
         "rich\t\t\t\tGrüße"},
        {"inline string without a value",
         R"(<row><c r="A1" t="inlineStr"><is><t>inline</t></is></c><c r="B1" t="inlineStr"/></row>)", "inline\t"},
        {"other types keep the value; no value is empty",
         R"(<row><c r="A1" t="b"><v>1</v></c><c r="B1"><f>SUM(A1)</f><v>42.5</v></c><c r="C1" t="str"/></row>)",
         "1\t42.5\t"},
        {"a later cell in the same column wins", R"(<row><c r="A1"><v>old</v></c><c r="a1"><v>new</v></c></row>)",
         "new"},
        {"cells without a usable reference are skipped; a row left with none vanishes",
         R"(<row><c r="$A$1"><v>abs</v></c><c><v>none</v></c></row><row><c r="B2"><v>kept</v></c></row>)", "\tkept"},
        {"columns past XFD are skipped",
         R"(<row><c r="XFD1"><v>last</v></c></row><row><c r="XFE2"><v>past</v></c><c r="ZZZZZZZZZZZZZZ2"><v>far</v></c></row>)",
         QString(16383, '\t') + "last"},
        {"no rows", "", ""},
    };
    for (const auto &c : cases) {
        const auto text = xlsx(c.rows, shared);
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(*text, c.text) << c.what;
    }
}

// Separates what a workbook can lose from what it cannot: a broken shared-string table costs the
// cells that use it, while a missing or broken first sheet refuses the file.
TEST(OfficeDocExtractorTest, WorkbookPartsAndFailures) {
    LogCapture logs;
    OfficeDocExtractor extractor;
    // The first sheet under another folder is found by its ending.
    EXPECT_EQ(extractor.extractXlsx(xlsxOf(R"(<row><c r="A1"><v>v</v></c></row>)", {}, "xl/ws/sheet1.xml")), "v");
    // A malformed shared-string table leaves its cells empty, not the workbook refused.
    EXPECT_EQ(extractor.extractXlsx(zipOf({{"xl/sharedStrings.xml", "<sst><si><t>x</sst>"},
                                           {"xl/worksheets/sheet1.xml",
                                            R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c></row></sheetData></worksheet>)"}})),
              "\t2");
    // The log has not been cleared since the start, so this being the first line also shows that
    // the sheet found under another folder was read without a warning.
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] XLSX sharedStrings parse failed: "));
    logs.clear();

    // Here the name data.xml does not match the sheet1.xml ending, so no first sheet is found even
    // though the folder is the usual one.
    EXPECT_FALSE(extractor.extractXlsx(xlsxOf("<row/>", {}, "xl/worksheets/data.xml")).has_value());
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [OfficeDocExtractor] XLSX missing first worksheet"});
    logs.clear();
    // These bytes begin like a ZIP file but hold no archive, so the beginning alone must not be
    // enough to get past decoding.
    EXPECT_FALSE(extractor.extractXlsx("PK\x03\x04 broken").has_value());
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] XLSX zip decode failed: "));
    logs.clear();
    EXPECT_FALSE(extractor.extractXlsx(zipOf({{"xl/worksheets/sheet1.xml", "<worksheet><row>"}})).has_value());
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] XLSX XML parse failed: "));
}

TEST(OfficeDocExtractorTest, ColumnReferences) {
    // Letters count in base 26 with A as 1, and the result is shifted to start at zero: AA is 26 +
    // 1 - 1 = 26, and XFD is 24 × 676 + 6 × 26 + 4 - 1 = 16383, the last column accepted. Case
    // does not matter. The long run of letters must give no index rather than a number that has
    // wrapped round.
    const QList<std::pair<QString, std::optional<int>>> cases{
        {"A1", 0},  {"Z9", 25},          {"AA3", 26},          {"ab12", 27},          {"XFD1", 16383},
        {"XFE1", std::nullopt}, {"$A$1", std::nullopt}, {"", std::nullopt}, {"1A", std::nullopt},
        {"AAAAAAAAAAAAAAAAAAAA1", std::nullopt},
    };
    for (const auto &[reference, index] : cases)
        EXPECT_EQ(OfficeDocExtractor::columnIndexFromRef(reference), index) << reference.toStdString();
}

// Small archives that unpack into more than memory should hold.
TEST(OfficeDocExtractorTest, OversizedContentIsRefused) {
    LogCapture logs;
    OfficeDocExtractor extractor;

    // A part that inflates past the cap: about 40 KB packed, 40 MiB unpacked.
    QByteArray inflated = "<w:document><w:body>";
    // 40 MiB of spaces is above the 33,554,432 byte (32 MiB) cap but packs down to very little.
    inflated.append(QByteArray(40 * 1024 * 1024, ' '));
    inflated.append("</w:body></w:document>");
    const QByteArray bomb = zipOf({{"word/document.xml", inflated}});
    // Keeps the packed file small, so the refusal has to come from the unpacked size.
    ASSERT_LT(bomb.size(), 1024 * 1024);
    EXPECT_FALSE(extractor.extractDocx(bomb).has_value());
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [OfficeDocExtractor] DOCX zip decode failed: word/document.xml "
                                        "unpacks to more than 33554432 bytes"});
    logs.clear();
    // The content is not a worksheet, which does not matter: the refusal comes while unpacking,
    // before any XML is parsed.
    const QByteArray sheetBomb = zipOf({{"xl/worksheets/sheet1.xml", inflated}});
    EXPECT_FALSE(extractor.extractXlsx(sheetBomb).has_value());
    EXPECT_TRUE(logs.lines().first().contains("XLSX zip decode failed: xl/worksheets/sheet1.xml unpacks to more"));
    logs.clear();

    // Rows of one far-right cell each: a few bytes of XML, 16,384 characters of text.
    QString rows;
    // Each row yields 16,383 tabs and one digit, so 1,500 rows would make over 24.5 million
    // characters against a limit of 20,971,520. The XML stays far below the unpacking cap, which
    // leaves the text limit to stop it.
    for (int i = 1; i <= 1500; ++i) rows += QStringLiteral(R"(<row><c r="XFD%1"><v>1</v></c></row>)").arg(i);
    EXPECT_FALSE(OfficeDocExtractor().extractXlsx(xlsxOf(rows)).has_value());
    EXPECT_EQ(logs.lines(),
              QStringList{"[WARN] [OfficeDocExtractor] XLSX XML parse failed: the text passes 20971520 characters"});
    logs.clear();

    // Paragraphs nested in text boxes repeat the text below them once per level.
    QString nested;
    // 400 levels each repeating 60,000 characters come to 24 million, past the same text limit,
    // from less than 100 KB of XML.
    for (int i = 0; i < 400; ++i) nested += "<w:p><w:txbxContent>";
    nested += "<w:r><w:t>" + QString(60000, 'x') + "</w:t></w:r>";
    // Closes as many levels as were opened, so the XML is well formed and the warning can name the
    // text limit instead of a syntax error.
    for (int i = 0; i < 400; ++i) nested += "</w:txbxContent></w:p>";
    EXPECT_FALSE(docx(nested).has_value());
    EXPECT_EQ(logs.lines(),
              QStringList{"[WARN] [OfficeDocExtractor] DOCX XML parse failed: the text passes 20971520 characters"});
}

// A part that declares entities is refused before anything expands: one
// entity of 4,000 characters referenced 50,000 times is a few kilobytes
// packed and 200 million characters (400 MB) expanded, which the text limit
// alone would only catch once the reader had built the whole run of text.
TEST(OfficeDocExtractorTest, EntityDeclarationsAreRefusedBeforeAnythingExpands) {
    // Each reference takes three bytes, so a part is about 150 KB unpacked and the 32 MiB
    // unpacking cap never applies.
    constexpr int kReferences = 50'000;
    // These parts are not built by docxOf, so they must bind the w prefix themselves; otherwise an
    // unbound prefix could be the reason for failing.
    const QByteArray wordNs = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    const QByteArray wordBomb = entityBombXml("w:document", "<w:document" + wordNs + "><w:body><w:p><w:r><w:t>",
                                              "</w:t></w:r></w:p></w:body></w:document>", kReferences);
    const QByteArray valueBomb = entityBombXml("worksheet", R"(<worksheet><sheetData><row><c r="A1" t="str"><v>)",
                                               "</v></c></row></sheetData></worksheet>", kReferences);
    const QByteArray inlineBomb =
        entityBombXml("worksheet", R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>)",
                      "</t></is></c></row></sheetData></worksheet>", kReferences);
    const QByteArray sharedBomb = entityBombXml("sst", "<sst><si><t>", "</t></si></sst>", kReferences);
    // A1 points at the expanding shared string and B1 holds a plain value, so "\t2" shows that the
    // rest of the sheet is still read.
    const QByteArray sheet = R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c></row></sheetData></worksheet>)";
    const QString refused = "the part declares a document type (DOCTYPE); entities are not read";

    struct Case {
        const char *what;
        QByteArray file;
        bool word;
        std::optional<QString> text;
        QString warning;
    };
    // Entities are placed at each point where text is collected: a Word run, a cell value, an
    // inline string and a shared string. The last case declares a document type with no entities
    // and is refused all the same, so the declaration itself is what counts.
    const QList<Case> cases{
        {"a Word run", zipOf({{"word/document.xml", wordBomb}}), true, std::nullopt, "DOCX XML parse failed: " + refused},
        {"a cell value", zipOf({{"xl/worksheets/sheet1.xml", valueBomb}}), false, std::nullopt,
         "XLSX XML parse failed: " + refused},
        {"an inline string", zipOf({{"xl/worksheets/sheet1.xml", inlineBomb}}), false, std::nullopt,
         "XLSX XML parse failed: " + refused},
        // Like any unreadable shared-string table: its cells are left empty.
        {"the shared strings", zipOf({{"xl/sharedStrings.xml", sharedBomb}, {"xl/worksheets/sheet1.xml", sheet}}),
         false, QString("\t2"), "XLSX sharedStrings parse failed: " + refused},
        {"a document type without entities",
         zipOf({{"word/document.xml", "<?xml version=\"1.0\"?><!DOCTYPE w:document><w:document" + wordNs +
                                          "><w:body><w:p><w:r><w:t>a</w:t></w:r></w:p></w:body></w:document>"}}),
         true, std::nullopt, "DOCX XML parse failed: " + refused},
    };
    for (const auto &c : cases) {
        ASSERT_LT(c.file.size(), 64 * 1024) << c.what;
        LogCapture logs;
        // Created after the archives are built and anew for each case, so that the growth measured
        // belongs to the extraction below.
        PeakMemory memory;
        const OfficeDocExtractor extractor;
        const auto text = c.word ? extractor.extractDocx(c.file) : extractor.extractXlsx(c.file);
        // The limit is 48 MiB, far under the 400 MB of one expansion. The result alone could not
        // show whether the text was built first and rejected afterwards.
        EXPECT_LT(memory.growthKiB(), 48 * 1024) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        // Must come before first(), which may not be called on an empty list.
        ASSERT_FALSE(logs.lines().isEmpty()) << c.what;
        EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [OfficeDocExtractor] " + c.warning))
            << c.what << ": " << logs.lines().first().toStdString();
    }
}

} // namespace office_doc_extractor_test
