/*
 * Tests how ChatAttachmentManager turns file bytes into chat attachments: the type is detected,
 * images are shrunk, PDFs are counted and rendered, and office files become text. The helpers
 * build their input in memory, from plain images to hand-written PDFs that loop or unpack to a
 * huge size, and attach() runs it through a default manager. Refusals and failures are read from
 * captured log lines, which are often compared word for word, so a changed message breaks tests
 * here. PDF work runs in separate worker processes, and several tests check that these end at a
 * time limit, at a memory limit or when the application quits.
 */
#include "core/platform/app_modules.h"
#include "features/chat/services/chat_attachment_manager.h"
#include "features/chat/services/pdf_worker.h"
#include "office_files.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/peak_memory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <mutex>
#include <vector>
#include <gtest/gtest.h>
#include <zlib.h>

namespace chat_attachment_manager_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

const QString kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const QString kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The temporary manager lives until the full expression ends, and so until await() has returned.
// An empty result means that the file was refused.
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
    // The alpha case is half transparent (128 of 255), so a lost or flattened alpha channel shows
    // in the pixels. RGB32 has no alpha at all.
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
        // With no margins the drawing area is the whole page, so the number is centred on the
        // paper itself.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(36);
        painter.setFont(font);
        for (int i = 1; i <= pages; ++i) {
            // The writer starts out on its first page; a newPage() before page 1 would add an
            // empty one.
            if (i > 1) writer.newPage();
            painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter,
                             QStringLiteral("Page %1").arg(i));
        }
    }
    // Read only after the block has ended the painter and the writer, which completes the file.
    return buffer.data();
}

// A PDF of the given objects, numbered from 1 (the first is the catalog),
// with its cross-reference table, written by hand.
QByteArray pdfOfObjects(const QList<QByteArray> &objects) {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // An object's offset is the size of the output before it is appended. The header takes 9
        // bytes, so the first object is at 9.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj" + objects[i] + "endobj\n";
    }
    const qsizetype xref = out.size();
    // The table counts one entry more than there are objects, because entry 0 heads the list of
    // free ones: two objects give "0 3" and /Size 3.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // An entry must be exactly 20 bytes long, since readers find entries by multiplying. Offset 9
    // becomes "0000000009 00000 n " and a newline.
    for (const qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A page tree whose one child is itself: opening it sends the renderer
// round for ever.
QByteArray selfReferencingPageTree() {
    // Object 2 is the page tree, and its only child is again object 2.
    return pdfOfObjects({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[2 0 R]/Count 1>>"});
}

// One page whose content stream fills the same square over and over,
// `megabytes` MiB of drawing that deflate packs about a thousandfold.
QByteArray hugeContentPdf(int megabytes) {
    // One drawing command is 13 bytes, so the loop stops at 80660 commands, 1048580 bytes, just
    // over 1 MiB.
    QByteArray square;
    while (square.size() < (1 << 20)) square += "0 0 1 1 re f\n";
    // The zeroed fields make zlib use its default allocator.
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray packed;
    char out[1 << 16];
    for (int i = 0; i < megabytes; ++i) {
        // The same block is fed in again on each round, so the input never takes more than about 1
        // MiB of memory here, whatever the total.
        z.next_in = reinterpret_cast<Bytef *>(square.data());
        z.avail_in = uInt(square.size());
        // Only the last block may finish the stream. With `megabytes` at 0 that would not happen,
        // so it has to be at least 1.
        const int flush = i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            // A full output buffer means deflate may have more to give, so the inner loop goes on
            // until some room is left. By then the whole block has been taken in.
            packed.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return pdfOfObjects({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                         "<</Length " + QByteArray::number(packed.size()) + "/Filter/FlateDecode>>stream\n" + packed +
                             "\nendstream"});
}

// Log lines equal to `line`.
qsizetype countOf(const LogCapture &logs, const QString &line) { return logs.lines().count(line); }

} // namespace

TEST(ChatAttachmentManagerTest, MediaTypeByNameThenByFirstBytes) {
    const QByteArray png8("\x89PNG\r\n\x1a\n", 8);
    // The length is given because the four size bytes are zeros, at which a plain C string would
    // end.
    const QByteArray webp12("RIFF\0\0\0\0WEBP", 12);
    struct Case {
        QString name;
        QByteArray bytes;
        QString mediaType;
    };
    // The cases with empty bytes show that a known extension is enough. For "blob" the bytes
    // decide, and a signature cut short by one byte no longer counts: 7 of 8 for PNG, 11 of 12 for
    // WebP. A zip archive stays unknown, even though office files are zips too.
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
    // An unknown type has no kind at all, and that is what leads to the refusal below.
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
    // 20 * 1024 * 1024 = 20971520. The limit is inclusive: a file of exactly this size is kept,
    // and one byte more is refused.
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
    // The longer side comes down to 2048 and the other follows in proportion: 1000 * 2048 / 4000 =
    // 512. For the odd sides 2999 * 2048 / 3001 is about 2046.6, which must round to 2047, not be
    // cut to 2046. Shrunk images become JPEG, or PNG when they have alpha; one already at the
    // limit keeps its bytes and type.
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
        // The size is that of the bytes held after shrinking, not of the file that was given.
        EXPECT_EQ(a->sizeBytes, a->bytes.size()) << c.what;
        EXPECT_EQ(a->displayName, c.name) << c.what;
    }
    // A photo taken sideways is shrunk the way it is shown, not the way it was stored.
    QBuffer rotated;
    rotated.open(QIODevice::WriteOnly);
    QImageWriter writer(&rotated, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(QImage::fromData(imageBytes(4000, 1000, false))));
    // The file holds 4000 x 1000 pixels and a note to turn them by 90 degrees, so it is seen as
    // 1000 x 4000 and fits as 512 x 2048. Ignoring the note would give 2048 x 512.
    EXPECT_EQ(decoded(*attach(rotated.data(), "portrait.jpg")).size(), QSize(512, 2048));

    // The shrunk alpha image keeps its colour and its transparency.
    const QImage translucent = decoded(*attach(imageBytes(3000, 100, true), "t.png"));
    EXPECT_TRUE(translucent.hasAlphaChannel());
    const QColor kept = translucent.pixelColor(1000, 30);
    EXPECT_EQ(kept.alpha(), 128);
    // Colours may be off by one step through rounding; the alpha value above may not.
    EXPECT_NEAR(kept.red(), 200, 1);
    EXPECT_NEAR(kept.green(), 40, 1);

    // A sharp edge stays sharp, without ringing into the flat areas.
    QImage halves(4096, 64, QImage::Format_RGB32);
    halves.fill(Qt::black);
    for (int y = 0; y < 64; ++y)
        for (int x = 2048; x < 4096; ++x) halves.setPixel(x, y, qRgb(255, 255, 255));
    const QImage edge = decoded(*attach(encoded(halves, "PNG"), "edge.png"));
    // Halving puts the edge between columns 1023 and 1024. Columns 1016 and 1031 mirror each other
    // about it, as do the bounds: 8 and 247, 100 and 155, each pair adding up to 255. The outer
    // two would catch ringing, the inner two a shifted or smeared edge.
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
    // All 30 pages are counted, although rendering below stops at 20.
    EXPECT_EQ(pdf->pageCount, 30);
    EXPECT_EQ(pdf->bytes, thirty);

    const QList<MessageAttachment> pages = await(ChatAttachmentManager().rasterisePdf(*pdf));
    ASSERT_EQ(pages.size(), 20);
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].displayName, QStringLiteral("deck.pdf#page-%1").arg(i + 1));
        EXPECT_EQ(pages[i].kind, MessageAttachmentKind::image);
        EXPECT_EQ(pages[i].mediaType, "image/png");
        // Pages are rendered 1024 pixels wide: 1024 / 200 = 5.12, and 300 * 5.12 = 1536.
        EXPECT_EQ(decoded(pages[i]).size(), QSize(1024, 1536));
    }
    // Paper is white, the text dark.
    const QImage first = decoded(pages.first());
    // The text is centred, so a pixel near the corner shows bare paper.
    EXPECT_EQ(first.pixelColor(2, 2), QColor(Qt::white));
    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR") + "/screenshots";
    QDir().mkpath(shots);
    // The picture is written for a person to look at; whether the save worked is not checked.
    first.save(shots + "/pdf_page_1.png");

    // A tall page is brought within the image limit.
    const auto tall = attach(pdfOf(1, {100, 1000}), "receipt.pdf");
    const QList<MessageAttachment> strip = await(ChatAttachmentManager().rasterisePdf(*tall));
    ASSERT_EQ(strip.size(), 1);
    // At 1024 wide this page would be 10240 high. Limited to 2048, its width becomes 204.8,
    // rounded to 205.
    EXPECT_EQ(decoded(strip.first()).size(), QSize(205, 2048));
}

TEST(ChatAttachmentManagerTest, BrokenPdfAndWrongKind) {
    LogCapture logs;
    // The name and the first bytes both say PDF, so the file is attached as one; only the page
    // count is lost.
    const auto broken = attach("%PDF-1.4\nnot really a document", "broken.pdf");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->pageCount, std::nullopt);
    ASSERT_EQ(logs.lines().size(), 1);
    EXPECT_TRUE(logs.lines().first().startsWith("[WARN] [ChatAttachmentManager] PDF page-count detection failed: "));
    logs.clear();

    EXPECT_TRUE(await(ChatAttachmentManager().rasterisePdf(*broken)).isEmpty());
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.lines().first(), "[ERROR] [ChatAttachmentManager] PDF rasterise failed for broken.pdf");
    // The reason is in the entry's separate error field, not in the log line.
    EXPECT_FALSE(logs.entries().front().error.isEmpty());

    const auto text = attach("hello", "a.txt");
    // A wrong kind is a mistake by the caller, so it throws instead of logging and returning no
    // pages.
    try {
        await(ChatAttachmentManager().rasterisePdf(*text));
        FAIL() << "no error";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "rasterisePdf called with non-PDF attachment (kind=text)");
    }
}

// An installation without its PDF worker and office module: PDFs are
// attached without a page count and render no pages, office files are
// refused, each saying why; nothing crashes, and all works once they are
// there.
TEST(ChatAttachmentManagerTest, WithoutTheirModulesPdfAndOfficeFilesFailClearly) {
    const QByteArray deck = pdfOf(2, {200, 300});
    const QByteArray cv = docxOf("<w:p><w:r><w:t>Résumé</w:t></w:r></w:p>");
    {
        QTemporaryDir empty;
        // From here to the end of the block, modules are looked for in the empty folder only. The
        // folder is declared first, so it outlives the setting that names it.
        const ScopedAppModuleDirs broken({empty.path()});
        LogCapture logs;
        const QString workerMissing = "program corvanell-pdf-worker not found (looked in " + empty.path() + ")";
        const auto pdf = attach(deck, "deck.pdf");
        ASSERT_TRUE(pdf.has_value());
        EXPECT_EQ(pdf->pageCount, std::nullopt);
        EXPECT_EQ(logs.lines(), (QStringList{"[ERROR] [AppModules] " + workerMissing,
                                             "[WARN] [ChatAttachmentManager] PDF page-count detection failed: PDF "
                                             "support is not available: " + workerMissing}));
        logs.clear();

        EXPECT_TRUE(await(ChatAttachmentManager().rasterisePdf(*pdf)).isEmpty());
        // The failed lookup is logged again before the manager's own entry, which is why that one
        // is at index 1.
        ASSERT_EQ(logs.entries().size(), 2u);
        EXPECT_EQ(logs.lines()[1], "[ERROR] [ChatAttachmentManager] PDF rasterise failed for deck.pdf");
        EXPECT_EQ(logs.entries()[1].error, "PDF support is not available: " + workerMissing);
        logs.clear();

        EXPECT_FALSE(attach(cv, "cv.docx").has_value());
        // One line more than the two that an unreadable archive gives when the module is present.
        ASSERT_EQ(logs.lines().size(), 3);
        EXPECT_EQ(logs.lines()[1], "[WARN] [OfficeDocExtractor] DOCX zip decode failed: office-file support is not "
                                   "available: module corvanell_office.so not found (looked in " + empty.path() + ")");
    }
    // The same calls succeed in the same process, so an earlier failed lookup must not be
    // remembered.
    const auto pdf = attach(deck, "deck.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageCount, 2);
    EXPECT_EQ(await(ChatAttachmentManager().rasterisePdf(*pdf)).size(), 2);
    const auto word = attach(cv, "cv.docx");
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->bytes, QString("Résumé").toUtf8());
}

// The PDF worker is looked for where the modules are, and loads the PDF
// module from its own folder: an installed module folder holds both.
TEST(ChatAttachmentManagerTest, ThePdfWorkerLoadsThePdfModuleBesideIt) {
    QString error;
    // Both built files have to be located before the folders are overridden below; afterwards the
    // lookup would see only the new folder.
    const QString built = findAppProgram("corvanell-pdf-worker", &error);
    ASSERT_FALSE(built.isEmpty()) << error.toStdString();
    const QString builtModule = QFileInfo(built).absolutePath() + "/corvanell_pdf.so";
    const QByteArray deck = pdfOf(2, {200, 300});

    QTemporaryDir installed;
    // The worker is copied without its module first, so the first attempt starts the program and
    // fails one step later.
    ASSERT_TRUE(QFile::copy(built, installed.filePath("corvanell-pdf-worker")));
    const ScopedAppModuleDirs only({installed.path()});
    {
        LogCapture logs;
        const auto pdf = attach(deck, "deck.pdf");
        ASSERT_TRUE(pdf.has_value());
        EXPECT_EQ(pdf->pageCount, std::nullopt);
        // Only the manager's warning appears. The worker itself was found, so there is no
        // [AppModules] error about a missing program as in the test before.
        EXPECT_EQ(logs.lines(), QStringList{"[WARN] [ChatAttachmentManager] PDF page-count detection failed: PDF "
                                            "support is not available: module corvanell_pdf.so not found (looked in " +
                                            installed.path() + ")"});
    }
    ASSERT_TRUE(QFile::copy(builtModule, installed.filePath("corvanell_pdf.so")));
    const auto pdf = attach(deck, "deck.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageCount, 2);
    EXPECT_EQ(await(ChatAttachmentManager().rasterisePdf(*pdf)).size(), 2);
}

// A PDF whose page tree holds itself sends the renderer round for ever: it
// is stopped at the time limit, attached without a page count, and renders
// no pages.
TEST(ChatAttachmentManagerTest, ALoopingPdfIsStoppedAtItsTimeLimit) {
    const QByteArray loop = selfReferencingPageTree();
    ASSERT_LT(loop.size(), 240);
    const std::chrono::milliseconds limit(1500);
    // Both limits are 1500 ms, because counting and rendering each start on the looping tree and
    // each must be stopped.
    const ChatAttachmentManager hurried({{limit}, {limit}});
    LogCapture logs;
    const auto pdf = await(hurried.fromBytes(loop, "loop.pdf"));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageCount, std::nullopt);
    EXPECT_EQ(pdf->bytes, loop);
    const QString stopped = "the PDF worker took longer than 1500 ms and was stopped";
    EXPECT_EQ(logs.lines(), QStringList{"[WARN] [ChatAttachmentManager] PDF page-count detection failed: " + stopped});
    logs.clear();

    EXPECT_TRUE(await(hurried.rasterisePdf(*pdf)).isEmpty());
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.lines()[0], "[ERROR] [ChatAttachmentManager] PDF rasterise failed for loop.pdf");
    EXPECT_EQ(logs.entries()[0].error, stopped);
    // No process may be left behind once the results are in.
    EXPECT_EQ(runningPdfWorkers(), 0);
}

// More looping PDFs than the shared pool has threads: their work is in
// processes of its own, so a photo still attaches meanwhile, and quitting
// the application stops them.
TEST(ChatAttachmentManagerTest, LoopingPdfsLeaveThePoolFreeAndEndWithTheApplication) {
    const QByteArray loop = selfReferencingPageTree();
    // The limits are far longer than the test should take, so a worker that ends here was not
    // stopped by time.
    const ChatAttachmentManager patient({{std::chrono::minutes(5)}, {std::chrono::minutes(5)}});
    LogCapture logs;
    // One more than the pool's threads: if a waiting PDF held a thread, none would be left for the
    // photo.
    const int many = QThreadPool::globalInstance()->maxThreadCount() + 1;
    std::vector<QCoro::Task<std::optional<MessageAttachment>>> pdfs;
    // The tasks start running when they are created, so all the PDFs are under way before the
    // photo is attached.
    for (int i = 0; i < many; ++i) pdfs.push_back(patient.fromBytes(loop, QStringLiteral("loop-%1.pdf").arg(i)));

    const auto photo = attach(imageBytes(3000, 2000, false), "photo.jpg");
    ASSERT_TRUE(photo.has_value());
    // 2000 * 2048 / 3000 is about 1365.3, rounded to 1365.
    EXPECT_EQ(decoded(*photo).size(), QSize(2048, 1365));
    // All workers are still running after the photo is done, so it did not have to wait for any of
    // them.
    EXPECT_EQ(runningPdfWorkers(), many);

    // The quit is queued so that it arrives inside exec(); called directly, it would find no
    // running event loop to end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    for (auto &task : pdfs) {
        // The tasks still have to be awaited after the quit: each PDF is attached all the same,
        // only without a page count.
        const auto pdf = await(std::move(task));
        ASSERT_TRUE(pdf.has_value());
        EXPECT_EQ(pdf->pageCount, std::nullopt);
    }
    EXPECT_EQ(runningPdfWorkers(), 0);
    EXPECT_EQ(countOf(logs, "[WARN] [ChatAttachmentManager] PDF page-count detection failed: the PDF worker was "
                            "stopped: the application is quitting"),
              many);
}

// A 1 MB PDF whose one page draws 520 MB of content: the renderer would
// take gigabytes; the worker's memory limit stops it, and the app's own
// memory does not move.
TEST(ChatAttachmentManagerTest, APdfThatWouldTakeGigabytesIsStoppedByTheMemoryLimit) {
    const QByteArray heavy = hugeContentPdf(520);
    // Well below the 20 MiB limit on attachments, so the file gets as far as the renderer.
    ASSERT_LT(heavy.size(), 2 * 1024 * 1024);
    LogCapture logs;
    // Counting the pages does not draw them.
    const auto pdf = attach(heavy, "heavy.pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pageCount, 1);

    // A time limit it cannot reach first: the memory limit is what stops it.
    const ChatAttachmentManager patient({{std::chrono::minutes(3)}, {std::chrono::minutes(3)}});
    // Measured from here, so that building the file and counting its pages are left out.
    PeakMemory memory;
    // The wait is a minute longer than the worker's own limit, so a worker that ran out of time
    // would be reported by the manager and not by a failed await.
    EXPECT_TRUE(await(patient.rasterisePdf(*pdf), std::chrono::minutes(4)).isEmpty());
    // 64 MiB, a small part of the 520 MiB that the page unpacks to.
    EXPECT_LT(memory.growthKiB(), 64 * 1024);
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.lines()[0], "[ERROR] [ChatAttachmentManager] PDF rasterise failed for heavy.pdf");
    // Only the start of the message is compared; the signal that ended the worker is left open.
    EXPECT_TRUE(logs.entries()[0].error.startsWith("the PDF worker crashed (signal ")) << logs.entries()[0].error.toStdString();

    // And the next PDF renders as usual.
    const auto deck = attach(pdfOf(1, {200, 300}), "deck.pdf");
    EXPECT_EQ(await(ChatAttachmentManager().rasterisePdf(*deck)).size(), 1);
}

// An office file whose part declares an entity referenced a few ten
// thousand times is refused as unreadable (the composer then says it
// couldn't attach it), without the expansion ever being built.
TEST(ChatAttachmentManagerTest, AnEntityBombIsRefusedWithinBoundedMemory) {
    const QByteArray wordBomb = zipOf({{"word/document.xml",
                                        entityBombXml("w:document",
                                                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)",
                                                      "</w:t></w:r></w:p></w:body></w:document>", 50'000)}});
    const QByteArray sheetBomb = zipOf({{"xl/worksheets/sheet1.xml",
                                         entityBombXml("worksheet", R"(<worksheet><sheetData><row><c r="A1" t="str"><v>)",
                                                       "</v></c></row></sheetData></worksheet>", 50'000)}});
    LogCapture logs;
    // Started after both archives are built, so only the two refusals count towards the 48 MiB
    // allowed below.
    PeakMemory memory;
    EXPECT_FALSE(attach(wordBomb, "bomb.docx").has_value());
    EXPECT_FALSE(attach(sheetBomb, "bomb.xlsx").has_value());
    EXPECT_LT(memory.growthKiB(), 48 * 1024);
    // The lines are looked for anywhere in the log, so other messages around them do not matter.
    EXPECT_TRUE(logs.contains("[WARN] [ChatAttachmentManager] DOCX extraction returned null for bomb.docx"));
    EXPECT_TRUE(logs.contains("[WARN] [ChatAttachmentManager] XLSX extraction returned null for bomb.xlsx"));
}

// Decoding and unpacking run on the thread pool; the caller's thread only
// waits (the refusal is logged from where the work ran).
TEST(ChatAttachmentManagerTest, WorkRunsOffTheCallersThread) {
    std::mutex mutex;
    QList<QThread *> threads;
    // The sink is called on whichever thread logs, so the list needs the lock.
    const auto previous = AppLogger::setSink([&](const LogEntry &) {
        const std::lock_guard lock(mutex);
        threads << QThread::currentThread();
    });
    EXPECT_FALSE(attach("just text, not an archive", "fake.docx").has_value());
    // The sink refers to local variables, so the old one must be back before they go out of scope.
    // The check above does not end the test when it fails, so this line is still reached.
    AppLogger::setSink(previous);
    // One warning comes from the extractor and one from the manager, and neither may come from the
    // calling thread.
    ASSERT_EQ(threads.size(), 2);  // docx: two warnings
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
    // The size is that of the extracted text, 8 bytes for "Résumé" because each é takes two in
    // UTF-8, not that of the .docx file.
    EXPECT_EQ(word->sizeBytes, word->bytes.size());

    const auto sheet = attach(xlsxOf(R"(<row><c r="A1" t="s"><v>0</v></c><c r="C1"><v>3</v></c></row>)"
                                     R"(<row><c r="B2"><v>2</v></c></row>)",
                                     "<si><t>a</t></si>"),
                              "Numbers.XLSX");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->mediaType, "text/tab-separated-values");
    // Cells keep their columns. B1 is missing, so two tabs separate A1 from C1, and the second row
    // starts with a tab because A2 is missing. A1 holds 0 as an index into the shared strings,
    // which gives "a". No newline follows the last row.
    EXPECT_EQ(sheet->bytes, "a\t\t3\n\t2");

    LogCapture logs;
    // The extension alone picks the DOCX path; the content fails only when it is opened as an
    // archive.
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
    // The message comes from the extraction step, so the packed file was within the 20 MiB limit
    // and was refused for what it holds.
    EXPECT_EQ(logs.lines().last(), "[WARN] [ChatAttachmentManager] XLSX extraction returned null for bomb.xlsx");
}

} // namespace chat_attachment_manager_test
