#include "core/platform/app_modules.h"
#include "features/chat/services/chat_attachment_manager.h"
#include "office_files.h"
#include "support/async.h"
#include "support/log_capture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <gtest/gtest.h>

using namespace corvanell;
using namespace corvanell::test;

namespace {

const QString kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const QString kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

std::optional<MessageAttachment> attach(const QByteArray &bytes, const QString &name) {
    return await(ChatAttachmentManager().fromBytes(bytes, name));
}

QByteArray encoded(const QImage &image, const char *format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray imageBytes(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(200, 40, 40, 128) : QColor(40, 90, 200));
    return encoded(image, "PNG");
}

QImage decoded(const MessageAttachment &a) { return QImage::fromData(a.bytes); }

// A PDF of `pages` pages of the given size in points, each naming its number.
QByteArray pdfOf(int pages, QSizeF points) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(points, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(36);
        painter.setFont(font);
        for (int i = 1; i <= pages; ++i) {
            if (i > 1) writer.newPage();
            painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter,
                             QStringLiteral("Page %1").arg(i));
        }
    }
    return buffer.data();
}

} // namespace

TEST(ChatAttachmentManagerTest, MediaTypeByNameThenByFirstBytes) {
    const QByteArray png8("\x89PNG\r\n\x1a\n", 8);
    const QByteArray webp12("RIFF\0\0\0\0WEBP", 12);
    struct Case {
        QString name;
        QByteArray bytes;
        QString mediaType;
    };
    const QList<Case> cases{
        {"Photo.PNG", "", "image/png"},
        {"a.JPEG", "", "image/jpeg"},
        {"scan.heif", "", "image/heic"},
        {"x.pdf", "", "application/pdf"},
        {"Report.DOCX", "", kDocx},
        {"sheet.xlsx", "", kXlsx},
        {"main.dart", "", "text/plain"},
        {"notes.markdown", "%PDF-1.7", "text/plain"},  // the name wins over the bytes
        {"blob", png8, "image/png"},
        {"blob", png8.left(7), "application/octet-stream"},
        {"blob", QByteArray("\xFF\xD8\xFF\xE0\0\0\0\0", 8), "image/jpeg"},
        {"blob", webp12, "image/webp"},
        {"blob", webp12.left(11), "application/octet-stream"},
        {"blob", QByteArray("GIF89a\0\0", 8), "image/gif"},
        {"blob", "%PDF-1.7\n", "application/pdf"},
        {"archive.zip", QByteArray("PK\x03\x04\0\0\0\0", 8), "application/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatAttachmentManager::detectMediaType(c.name, c.bytes), c.mediaType) << c.name.toStdString();

    EXPECT_EQ(ChatAttachmentManager::kindForMediaType("image/heic"), MessageAttachmentKind::image);
    EXPECT_EQ(ChatAttachmentManager::kindForMediaType("application/pdf"), MessageAttachmentKind::pdf);
    EXPECT_EQ(ChatAttachmentManager::kindForMediaType(kXlsx), MessageAttachmentKind::text);
    EXPECT_EQ(ChatAttachmentManager::kindForMediaType("application/octet-stream"), std::nullopt);

    LogCapture logs;
    EXPECT_FALSE(attach(png8.left(7), "blob").has_value());
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [ChatAttachmentManager] Refusing unsupported attachment \"blob\" "
                                        "(detected media type application/octet-stream)"});
}

TEST(ChatAttachmentManagerTest, SizeLimitIsTwentyMebibytes) {
    const QByteArray exactly(ChatAttachmentManager::kMaxBytes, 'a');
    const auto kept = attach(exactly, "big.txt");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->sizeBytes, 20971520);
    EXPECT_EQ(kept->kind, MessageAttachmentKind::text);

    LogCapture logs;
    EXPECT_FALSE(attach(exactly + 'a', "big.txt").has_value());
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [ChatAttachmentManager] Refusing oversize attachment \"big.txt\" "
                                        "(20971521 bytes > 20971520 cap)"});
}

TEST(ChatAttachmentManagerTest, ImagesFitTheLimitAndKeepAlpha) {
    struct Case {
        const char *what;
        QByteArray bytes;
        QString name;
        QSize size;
        QString mediaType;
        bool unchanged;
    };
    const QByteArray square = imageBytes(2048, 2048, false);
    const QList<Case> cases{
        {"wide, opaque", imageBytes(4000, 1000, false), "wide.png", {2048, 512}, "image/jpeg", false},
        {"tall, with alpha", imageBytes(1000, 4000, true), "tall.png", {512, 2048}, "image/png", false},
        {"odd sides round", imageBytes(3001, 2999, false), "odd.png", {2048, 2047}, "image/jpeg", false},
        {"at the limit", square, "square.png", {2048, 2048}, "image/png", true},
    };
    for (const auto &c : cases) {
        const auto a = attach(c.bytes, c.name);
        ASSERT_TRUE(a.has_value()) << c.what;
        EXPECT_EQ(a->kind, MessageAttachmentKind::image) << c.what;
        EXPECT_EQ(a->mediaType, c.mediaType) << c.what;
        EXPECT_EQ(decoded(*a).size(), c.size) << c.what;
        EXPECT_EQ(a->bytes == c.bytes, c.unchanged) << c.what;
        EXPECT_EQ(a->sizeBytes, a->bytes.size()) << c.what;
        EXPECT_EQ(a->displayName, c.name) << c.what;
    }
    // A photo taken sideways is shrunk the way it is shown, not the way it was stored.
    QBuffer rotated;
    rotated.open(QIODevice::WriteOnly);
    QImageWriter writer(&rotated, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(QImage::fromData(imageBytes(4000, 1000, false))));
    EXPECT_EQ(decoded(*attach(rotated.data(), "portrait.jpg")).size(), QSize(512, 2048));

    // The shrunk alpha image keeps its colour and its transparency.
    const QImage translucent = decoded(*attach(imageBytes(3000, 100, true), "t.png"));
    EXPECT_TRUE(translucent.hasAlphaChannel());
    const QColor kept = translucent.pixelColor(1000, 30);
    EXPECT_EQ(kept.alpha(), 128);
    EXPECT_NEAR(kept.red(), 200, 1);
    EXPECT_NEAR(kept.green(), 40, 1);

    // A sharp edge stays sharp, without ringing into the flat areas.
    QImage halves(4096, 64, QImage::Format_RGB32);
    halves.fill(Qt::black);
    for (int y = 0; y < 64; ++y)
        for (int x = 2048; x < 4096; ++x) halves.setPixel(x, y, qRgb(255, 255, 255));
    const QImage edge = decoded(*attach(encoded(halves, "PNG"), "edge.png"));
    ASSERT_EQ(edge.size(), QSize(2048, 32));
    EXPECT_LE(qGray(edge.pixel(1016, 16)), 8);
    EXPECT_GE(qGray(edge.pixel(1031, 16)), 247);
    EXPECT_GT(qGray(edge.pixel(1024, 16)), 100);
    EXPECT_LT(qGray(edge.pixel(1023, 16)), 155);

    // A photo the codec cannot read travels as it came.
    const QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    const auto photo = attach(heic, "IMG_0001.HEIC");
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->mediaType, "image/heic");
    EXPECT_EQ(photo->bytes, heic);
}

TEST(ChatAttachmentManagerTest, PdfPageCountAndRenderedPages) {
    const QByteArray thirty = pdfOf(30, {200, 300});
    const auto pdf = attach(thirty, "deck.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->kind, MessageAttachmentKind::pdf);
    EXPECT_EQ(pdf->mediaType, "application/pdf");
    EXPECT_EQ(pdf->pageCount, 30);
    EXPECT_EQ(pdf->bytes, thirty);

    const QList<MessageAttachment> pages = await(ChatAttachmentManager().rasterisePdf(*pdf));
    ASSERT_EQ(pages.size(), 20);
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].displayName, QStringLiteral("deck.pdf#page-%1").arg(i + 1));
        EXPECT_EQ(pages[i].kind, MessageAttachmentKind::image);
        EXPECT_EQ(pages[i].mediaType, "image/png");
        EXPECT_EQ(decoded(pages[i]).size(), QSize(1024, 1536));
    }
    // Paper is white, the text dark.
    const QImage first = decoded(pages.first());
    EXPECT_EQ(first.pixelColor(2, 2), QColor(Qt::white));
    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR") + "/screenshots";
    QDir().mkpath(shots);
    first.save(shots + "/pdf_page_1.png");

    // A tall page is brought within the image limit.
    const auto tall = attach(pdfOf(1, {100, 1000}), "receipt.pdf");
    const QList<MessageAttachment> strip = await(ChatAttachmentManager().rasterisePdf(*tall));
    ASSERT_EQ(strip.size(), 1);
    EXPECT_EQ(decoded(strip.first()).size(), QSize(205, 2048));
}

TEST(ChatAttachmentManagerTest, BrokenPdfAndWrongKind) {
    LogCapture logs;
    const auto broken = attach("%PDF-1.4\nnot really a document", "broken.pdf");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->pageCount, std::nullopt);
    ASSERT_EQ(logs.lines().size(), 1);
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [ChatAttachmentManager] PDF page-count detection failed: "));
    logs.clear();

    EXPECT_TRUE(await(ChatAttachmentManager().rasterisePdf(*broken)).isEmpty());
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.lines().first(), "[ERROR] [ChatAttachmentManager] PDF rasterise failed for broken.pdf");
    EXPECT_FALSE(logs.entries().front().error.isEmpty());

    const auto text = attach("hello", "a.txt");
    try {
        await(ChatAttachmentManager().rasterisePdf(*text));
        FAIL() << "no error";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "rasterisePdf called with non-PDF attachment (kind=text)");
    }
}

// An installation without the PDF and office modules: PDFs are attached
// without a page count and render no pages, office files are refused, each
// saying why; nothing crashes, and the modules load once they are there.
TEST(ChatAttachmentManagerTest, WithoutTheirModulesPdfAndOfficeFilesFailClearly) {
    const QByteArray deck = pdfOf(2, {200, 300});
    const QByteArray cv = docxOf("<w:p><w:r><w:t>Résumé</w:t></w:r></w:p>");
    {
        QTemporaryDir empty;
        const ScopedAppModuleDirs broken({empty.path()});
        LogCapture logs;
        const QString pdfMissing = "module corvanell_pdf.so not found (looked in " + empty.path() + ")";
        const auto pdf = attach(deck, "deck.pdf");
        ASSERT_TRUE(pdf.has_value());
        EXPECT_EQ(pdf->pageCount, std::nullopt);
        EXPECT_EQ(logs.lines(), (QStringList{"[ERROR] [AppModules] " + pdfMissing,
                                             "[WARN] [ChatAttachmentManager] PDF page-count detection failed: PDF "
                                             "support is not available: " + pdfMissing}));
        logs.clear();

        EXPECT_TRUE(await(ChatAttachmentManager().rasterisePdf(*pdf)).isEmpty());
        ASSERT_EQ(logs.entries().size(), 2u);
        EXPECT_EQ(logs.lines()[1], "[ERROR] [ChatAttachmentManager] PDF rasterise failed for deck.pdf");
        EXPECT_EQ(logs.entries()[1].error, "PDF support is not available: " + pdfMissing);
        logs.clear();

        EXPECT_FALSE(attach(cv, "cv.docx").has_value());
        ASSERT_EQ(logs.lines().size(), 3);
        EXPECT_EQ(logs.lines()[1], "[WARN] [OfficeDocExtractor] DOCX zip decode failed: office-file support is not "
                                   "available: module corvanell_office.so not found (looked in " + empty.path() + ")");
    }
    const auto pdf = attach(deck, "deck.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageCount, 2);
    EXPECT_EQ(await(ChatAttachmentManager().rasterisePdf(*pdf)).size(), 2);
    const auto word = attach(cv, "cv.docx");
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->bytes, QString("Résumé").toUtf8());
}

// Decoding and unpacking run on the thread pool; the caller's thread only
// waits (the refusal is logged from where the work ran).
TEST(ChatAttachmentManagerTest, WorkRunsOffTheCallersThread) {
    std::mutex mutex;
    QList<QThread *> threads;
    const auto previous = AppLogger::setSink([&](const LogEntry &) {
        const std::lock_guard lock(mutex);
        threads << QThread::currentThread();
    });
    EXPECT_FALSE(attach("just text, not an archive", "fake.docx").has_value());
    EXPECT_TRUE(await(ChatAttachmentManager().rasterisePdf(*attach("%PDF-1.4\nbroken", "broken.pdf"))).isEmpty());
    AppLogger::setSink(previous);
    ASSERT_EQ(threads.size(), 4);  // docx: two warnings; pdf: count warning, render error
    for (QThread *thread : threads) EXPECT_NE(thread, QThread::currentThread());
}

TEST(ChatAttachmentManagerTest, TextAndOfficeFiles) {
    const QByteArray utf8 = "Grüße, 世界 — ok\n";
    const auto text = attach(utf8, "notes.md");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->mediaType, "text/plain");
    EXPECT_EQ(text->bytes, utf8);

    const auto word = attach(docxOf("<w:p><w:r><w:t>Résumé</w:t></w:r></w:p>"), "cv.docx");
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->kind, MessageAttachmentKind::text);
    EXPECT_EQ(word->mediaType, "text/plain");
    EXPECT_EQ(word->bytes, QString("Résumé").toUtf8());
    EXPECT_EQ(word->sizeBytes, word->bytes.size());

    const auto sheet = attach(xlsxOf(R"(<row><c r="A1" t="s"><v>0</v></c><c r="C1"><v>3</v></c></row>)"
                                     R"(<row><c r="B2"><v>2</v></c></row>)",
                                     "<si><t>a</t></si>"),
                              "Numbers.XLSX");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->mediaType, "text/tab-separated-values");
    EXPECT_EQ(sheet->bytes, "a\t\t3\n\t2");

    LogCapture logs;
    EXPECT_FALSE(attach("just text, not an archive", "fake.docx").has_value());
    ASSERT_EQ(logs.lines().size(), 2);
    EXPECT_TRUE(logs.lines()[0].startsWith("[WARN] [OfficeDocExtractor] DOCX zip decode failed: "));
    EXPECT_EQ(logs.lines()[1], "[WARN] [ChatAttachmentManager] DOCX extraction returned null for fake.docx");
    logs.clear();

    // A zip bomb dressed as a workbook is refused, not unpacked.
    QByteArray inflated = "<worksheet><sheetData>";
    inflated.append(QByteArray(48 * 1024 * 1024, ' '));
    const auto bomb = attach(zipOf({{"xl/worksheets/sheet1.xml", inflated}}), "bomb.xlsx");
    EXPECT_FALSE(bomb.has_value());
    EXPECT_EQ(logs.lines().last(), "[WARN] [ChatAttachmentManager] XLSX extraction returned null for bomb.xlsx");
}
