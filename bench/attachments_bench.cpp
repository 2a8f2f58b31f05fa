// Cost of attaching files to a chat message, all of it on the UI thread:
// a 6000x4000 camera photo fitted to 2048 px, the 20 page images of a PDF
// for a service without native PDFs, a 20,000-row workbook turned into text,
// and a zip bomb refused. Targets: the photo and the workbook well under a
// second each, the refusal without unpacking more than the part limit.
#include "features/chat/office_files.h"
#include "features/chat/services/chat_attachment_manager.h"
#include "features/chat/services/office_doc_extractor.h"
#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

using namespace corvanell;

namespace {

// Each pixel's colour comes from its coordinates alone, so every run encodes the same picture. For
// example, the pixel at x=300, y=10 gets red 300 % 256 = 44, green 10 and blue (300 ^ 10) % 256 =
// 38.
QByteArray photoJpeg() {
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return buffer.data();
}

QByteArray a4Pdf(int pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in an inner block because the end of the PDF is written only
        // when painting finishes. Reading the buffer while they still exist would give an
        // incomplete file.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // The writer starts with its first page already open, so 30 pages need 29 calls;
            // calling it for page 0 too would leave a blank page in front.
            if (i > 0) writer.newPage();
            for (int r = 0; r < 40; ++r) painter.fillRect(200, 300 + r * 200, 4000 - r * 50, 80, Qt::darkGray);
        }
    }
    return buffer.data();
}

// Ten cells a row, A to J: even columns point into the shared strings, odd ones hold numbers. In
// row 3, C3 gets index (3 + 2) % 100 = 5, which is "label 5", and D3 gets 3 * 3 followed by ".5",
// so 9.5. The modulo must match the 100 shared strings, or cells would point past their end.
QByteArray workbook(int rows) {
    QString shared;
    for (int i = 0; i < 100; ++i) shared += QStringLiteral("<si><t>label %1</t></si>").arg(i);
    QString xml;
    for (int r = 1; r <= rows; ++r) {
        xml += QStringLiteral("<row r=\"%1\">").arg(r);
        for (int c = 0; c < 10; ++c) {
            const QString ref = QChar(u'A' + c) + QString::number(r);
            if (c % 2 == 0)
                xml += QStringLiteral(R"(<c r="%1" t="s"><v>%2</v></c>)").arg(ref).arg((r + c) % 100);
            else
                xml += QStringLiteral(R"(<c r="%1"><v>%2.5</v></c>)").arg(ref).arg(r * c);
        }
        xml += "</row>";
    }
    return test::xlsxOf(xml, shared);
}

void BM_AttachPhoto(benchmark::State &state) {
    const QByteArray photo = photoJpeg();
    const ChatAttachmentManager manager;
    for (auto _ : state) {
        auto a = test::await(manager.fromBytes(photo, QStringLiteral("IMG_0042.jpg")));
        benchmark::DoNotOptimize(a);
    }
    state.counters["bytes_in"] = double(photo.size());
}
// With a fixed iteration count the function runs once. Left to choose a count, the library may
// call it several times and encode the photo again each time.
BENCHMARK(BM_AttachPhoto)->Unit(benchmark::kMillisecond)->Iterations(5);

// The part of BM_AttachPhoto that is the JPEG decoder's alone.
void BM_DecodePhotoOnly(benchmark::State &state) {
    const QByteArray photo = photoJpeg();
    for (auto _ : state) {
        QImage image = QImage::fromData(photo);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodePhotoOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RasterisePdf(benchmark::State &state) {
    const ChatAttachmentManager manager;
    // The PDF is made and attached once before the loop, so only turning its pages into images is
    // timed.
    const auto pdf = test::await(manager.fromBytes(a4Pdf(30), QStringLiteral("report.pdf")));
    for (auto _ : state) {
        auto pages = test::await(manager.rasterisePdf(*pdf));
        benchmark::DoNotOptimize(pages);
    }
}
BENCHMARK(BM_RasterisePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractWorkbook(benchmark::State &state) {
    const QByteArray bytes = workbook(20000);
    const OfficeDocExtractor extractor;
    for (auto _ : state) {
        auto text = extractor.extractXlsx(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes_in"] = double(bytes.size());
}
BENCHMARK(BM_ExtractWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefuseZipBomb(benchmark::State &state) {
    // The two opening tags are followed by 256 MiB of spaces and never closed. A run of one
    // repeated byte deflates to a tiny fraction of its size, so the archive stays small.
    QByteArray inflated = "<w:document><w:body>";
    inflated.append(QByteArray(256 * 1024 * 1024, ' '));
    const QByteArray bomb = test::zipOf({{QStringLiteral("word/document.xml"), inflated}});
    // Frees the unpacked text before the loop, so the process does not hold those 256 MiB while
    // extraction is measured.
    inflated = QByteArray();
    const OfficeDocExtractor extractor;
    for (auto _ : state) {
        auto text = extractor.extractDocx(bomb);
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes_in"] = double(bomb.size());
}
BENCHMARK(BM_RefuseZipBomb)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
