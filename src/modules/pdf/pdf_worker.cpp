// The PDF worker: counts or renders the pages of one PDF, read from standard
// input, through the PDF module beside it (corvanell_pdf.so), and writes the
// result to standard output (features/chat/services/pdf_worker_protocol.h).
// The app starts it under a memory limit and stops it after a time limit, so
// a hostile PDF costs this process, never the app.
#include "features/chat/services/pdf_document.h"
#include "features/chat/services/pdf_worker_protocol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace corvanell;

// Writes everything to standard output at once, unbuffered: what is written
// before a crash reaches the app.
bool writeOut(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) return false;
        done += n;
    }
    return true;
}

int fail(const QString &text) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeOut("error " + line.toUtf8() + '\n');
    return 1;
}

QByteArray readInput() {
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    QByteArray bytes;
    while (bytes.size() <= kPdfWorkerMaxInput) {
        const QByteArray piece = in.read(1 << 20);
        if (piece.isEmpty()) break;
        bytes.append(piece);
    }
    return bytes.left(kPdfWorkerMaxInput);
}

// The module's interface, loaded from the worker's own folder (the build
// tree's src/ or the installed module folder hold both).
PdfModule *loadModule(QString *error) {
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                         QString::fromLatin1(kPdfModuleName) + QStringLiteral(".so");
    if (!QFile::exists(path)) {
        *error = QStringLiteral("module %1.so not found (looked in %2)")
                     .arg(QString::fromLatin1(kPdfModuleName), QCoreApplication::applicationDirPath());
        return nullptr;
    }
    static QLibrary library(path);
    if (!library.load()) {
        *error = QStringLiteral("module %1 could not be loaded: %2").arg(path, library.errorString());
        return nullptr;
    }
    auto entry = reinterpret_cast<void *(*)(int)>(library.resolve(kPdfModuleEntry));
    if (!entry) {
        *error = QStringLiteral("module %1 has no entry %2").arg(path, QString::fromLatin1(kPdfModuleEntry));
        return nullptr;
    }
    auto *module = static_cast<PdfModule *>(entry(kPdfModuleVersion));
    if (!module)
        *error = QStringLiteral("module %1 does not offer interface version %2").arg(path).arg(kPdfModuleVersion);
    return module;
}

int render(PdfDocument &document, int maxPages, int width, int maxSide) {
    const int count = std::min(document.pageCount(), maxPages);
    for (int page = 0; page < count; ++page) {
        const QSizeF points = document.pagePointSize(page);
        if (!(points.width() > 0) || !(points.height() > 0)) return fail(QStringLiteral("page %1 has no size").arg(page + 1));
        // A page taller than the image limit is rendered straight at that
        // height, so a strange page size cannot ask for a huge image.
        QSize size(width, std::max(1, qRound(points.height() * width / points.width())));
        if (size.height() > maxSide) size = QSize(std::max(1, qRound(points.width() * maxSide / points.height())), maxSide);
        const QImage rendered = document.render(page, size);
        if (rendered.isNull()) return fail(QStringLiteral("page %1 did not render").arg(page + 1));
        // The renderer leaves unpainted paper transparent; pages are read on white.
        QImage image(rendered.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, rendered);
        }
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        if (!image.save(&png, "PNG")) return fail(QStringLiteral("page %1 could not be encoded").arg(page + 1));
        if (!writeOut("page " + QByteArray::number(page + 1) + ' ' + QByteArray::number(png.data().size()) + '\n' +
                      png.data()))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool count = args.size() == 1 && args[0] == QLatin1String(kPdfWorkerCount);
    const bool renderPages = args.size() == 4 && args[0] == QLatin1String(kPdfWorkerRender);
    if (!count && !renderPages) {
        std::fprintf(stderr, "usage: %s count | render <pages> <width> <max side> (the PDF on standard input)\n",
                     kPdfWorkerProgram);
        return 2;
    }
    const QByteArray bytes = readInput();
    QString error;
    PdfModule *module = loadModule(&error);
    if (!module) return fail(QStringLiteral("PDF support is not available: ") + error);
    const std::unique_ptr<PdfDocument> document = module->open(bytes);
    if (!document->error().isEmpty()) return fail(document->error());
    if (count) return writeOut("pages " + QByteArray::number(document->pageCount()) + '\n') ? 0 : 1;
    return render(*document, std::clamp(args[1].toInt(), 0, 1000), std::clamp(args[2].toInt(), 1, 16384),
                  std::clamp(args[3].toInt(), 1, 16384));
}
