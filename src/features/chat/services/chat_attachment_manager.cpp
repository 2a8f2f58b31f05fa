/*
 * Takes a file through a size check and a media type check, either of which can refuse it, and
 * then splits by kind. PDFs go to the worker process to have their pages counted, while images and
 * text are handled on a background thread by buildImage or buildOfficeOrText. Each accepted file
 * ends in makeAttachment, which gives it a fresh id and a size taken from the bytes it carries.
 * rasterisePdf is a separate step that starts from a finished PDF attachment and yields image
 * attachments.
 */
#include "features/chat/services/chat_attachment_manager.h"

#include "core/utils/background.h"
#include "core/utils/logger.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/image_resize.h"
#include "features/chat/services/office_doc_extractor.h"
#include "features/chat/services/pdf_worker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

namespace corvanell {

namespace {

const AppLogger chatAttachmentManagerLog(lcChat, "ChatAttachmentManager");

const QString kPdf = QStringLiteral("application/pdf");
const QString kDocx = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
const QString kXlsx = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
const QString kPlainText = QStringLiteral("text/plain");
const QString kOctetStream = QStringLiteral("application/octet-stream");

// File-name endings, tried in this order.
const std::array<std::pair<const char *, const char *>, 10> kTypedEndings{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".heic", "image/heic"},
    {".heif", "image/heic"},
    {".gif", "image/gif"},
    {".pdf", "application/pdf"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};
// A match gives text/plain whatever the format, so a .csv or .json file is attached with its bytes
// as they came.
const std::array<const char *, 18> kTextEndings{{".txt", ".md", ".markdown", ".csv", ".json", ".yaml", ".yml", ".dart",
                                                 ".py", ".js", ".ts", ".tsx", ".jsx", ".html", ".css", ".sh", ".toml",
                                                 ".ini"}};

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Takes the final bytes, so sizeBytes describes what is attached and not the file that was picked:
// a DOCX reports the size of its extracted text. pageCount stays empty except for a PDF whose
// pages were counted.
MessageAttachment makeAttachment(MessageAttachmentKind kind, const QString &name, const QString &mediaType,
                             QByteArray bytes, std::optional<int> pageCount = std::nullopt) {
    MessageAttachment a;
    a.id = newId();
    a.kind = kind;
    a.displayName = name;
    a.mediaType = mediaType;
    // Must be read before the move below, which takes the contents out of `bytes`.
    a.sizeBytes = bytes.size();
    a.bytes = std::move(bytes);
    a.pageCount = pageCount;
    return a;
}

// Expects one of the three types that kindForMediaType maps to text. An empty result means the
// extraction failed, and fromBytes hands it on as a refusal.
std::optional<MessageAttachment> buildOfficeOrText(const QByteArray &bytes, const QString &name,
                                                   const QString &mediaType) {
    const OfficeDocExtractor extractor;
    if (mediaType == kDocx) {
        const auto text = extractor.extractDocx(bytes);
        if (!text) {
            chatAttachmentManagerLog.warning(QStringLiteral("DOCX extraction returned null for ") + name);
            return std::nullopt;
        }
        // The attachment now holds UTF-8 text, so its media type changes with it, while the
        // display name keeps the .docx ending.
        return makeAttachment(MessageAttachmentKind::text, name, kPlainText, text->toUtf8());
    }
    if (mediaType == kXlsx) {
        const auto text = extractor.extractXlsx(bytes);
        if (!text) {
            chatAttachmentManagerLog.warning(QStringLiteral("XLSX extraction returned null for ") + name);
            return std::nullopt;
        }
        // The kind is given directly, since kindForMediaType does not list this type.
        return makeAttachment(MessageAttachmentKind::text, name, QStringLiteral("text/tab-separated-values"),
                          text->toUtf8());
    }
    // From fromBytes only text/plain gets this far; the bytes keep whatever encoding the file had.
    return makeAttachment(MessageAttachmentKind::text, name, mediaType, bytes);
}

} // namespace

// The name wins over the contents: PNG bytes in a file called notes.txt are reported as
// text/plain. The first bytes are looked at only when no ending matches.
QString ChatAttachmentManager::detectMediaType(const QString &fileName, const QByteArray &bytes) {
    const QString lower = fileName.toLower();
    for (const auto &[ending, type] : kTypedEndings)
        if (lower.endsWith(QLatin1String(ending))) return QString::fromLatin1(type);
    for (const char *ending : kTextEndings)
        if (lower.endsWith(QLatin1String(ending))) return kPlainText;

    // Too short to judge: a 5-byte "%PDF-" without a known ending stays application/octet-stream,
    // which fromBytes then refuses.
    if (bytes.size() < 8) return kOctetStream;
    if (bytes.startsWith("\x89PNG")) return QStringLiteral("image/png");
    if (bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
    // RIFF is a container shared with other formats such as WAV, so the form name in bytes 8 to 11
    // has to match too.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    if (bytes.startsWith("GIF")) return QStringLiteral("image/gif");
    if (bytes.startsWith("%PDF")) return kPdf;
    // Word and Excel files have no check by content, so without their ending they arrive here.
    return kOctetStream;
}

std::optional<MessageAttachmentKind> ChatAttachmentManager::kindForMediaType(const QString &mediaType) {
    if (mediaType.startsWith(QLatin1String("image/"))) return MessageAttachmentKind::image;
    if (mediaType == kPdf) return MessageAttachmentKind::pdf;
    // The office types count as text because buildOfficeOrText replaces their bytes with the
    // extracted text.
    if (mediaType == kPlainText || mediaType == kDocx || mediaType == kXlsx) return MessageAttachmentKind::text;
    return std::nullopt;
}

// A failure to decode, scale or encode does not refuse the file: each of these falls back to the
// original bytes under the original type.
MessageAttachment ChatAttachmentManager::buildImage(const QByteArray &bytes, const QString &name,
                                                    const QString &mediaType) {
    const auto unchanged = [&] { return makeAttachment(MessageAttachmentKind::image, name, mediaType, bytes); };
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // A camera's orientation tag is applied while decoding: the re-encoded
    // image carries no tag, so it must already stand the right way up.
    reader.setAutoTransform(true);
    QImage image;
    // An image in a format Qt has no decoder for also leaves here, at its full size.
    if (!reader.read(&image) || image.isNull()) return unchanged();
    const int longer = std::max(image.width(), image.height());
    // Leaving here also spares small images a lossy second encoding: 2048 x 1536 passes untouched.
    if (longer <= kMaxImageSide) return unchanged();

    const double factor = double(kMaxImageSide) / longer;
    // 4000 x 3000 gives a factor of 0.512 and so 2048 x 1536. A 10000 x 2 strip would round to a
    // height of 0, which the lower bound of 1 prevents.
    const int width = std::max(1, qRound(image.width() * factor));
    const int height = std::max(1, qRound(image.height() * factor));
    const QImage resized = resizedCubic(image, QSize(width, height));
    if (resized.isNull()) {
        chatAttachmentManagerLog.warning(QStringLiteral("Image decode/resize failed; using original bytes: could not scale to %1x%2")
                        .arg(width)
                        .arg(height));
        return unchanged();
    }
    // JPEG cannot store transparency. The test is on the pixel format, so an image with an alpha
    // channel stays PNG even if every pixel is opaque.
    const bool png = image.hasAlphaChannel();
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, png ? "png" : "jpeg");
    if (!png) writer.setQuality(kJpegQuality);
    if (!writer.write(resized)) {
        chatAttachmentManagerLog.warning(QStringLiteral("Image decode/resize failed; using original bytes: ") + writer.errorString());
        return unchanged();
    }
    // The type follows the new encoding, not the name: a large photo.png without alpha becomes
    // image/jpeg and is still called photo.png.
    return makeAttachment(MessageAttachmentKind::image, name, png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"),
                      output.data());
}

QCoro::Task<std::optional<MessageAttachment>> ChatAttachmentManager::fromBytes(QByteArray bytes,
                                                                               QString fileName) const {
    // Comes first, so an oversize file is never decoded or sent to the PDF worker.
    if (bytes.size() > kMaxBytes) {
        chatAttachmentManagerLog.warning(QStringLiteral("Refusing oversize attachment \"%1\" (%2 bytes > 20971520 cap)")
                        .arg(fileName)
                        .arg(bytes.size()));
        co_return std::nullopt;
    }
    const QString mediaType = detectMediaType(fileName, bytes);
    const auto kind = kindForMediaType(mediaType);
    if (!kind) {
        chatAttachmentManagerLog.warning(
            QStringLiteral("Refusing unsupported attachment \"%1\" (detected media type %2)").arg(fileName, mediaType));
        co_return std::nullopt;
    }
    // A PDF is read by the PDF worker, a process of its own under a time and
    // a memory limit.
    if (*kind == MessageAttachmentKind::pdf) co_return co_await buildPdf(std::move(bytes), fileName);
    // Decoding, scaling and unpacking take up to seconds for large files:
    // they run on a worker thread so the window stays responsive.
    auto work = [bytes = std::move(bytes), fileName, mediaType, kind = *kind]() -> std::optional<MessageAttachment> {
        // Caught inside the job, so a failure on the worker thread comes back as an empty result
        // and not as an exception from the await below.
        try {
            if (kind == MessageAttachmentKind::image) return buildImage(bytes, fileName, mediaType);
            return buildOfficeOrText(bytes, fileName, mediaType);
        } catch (const std::exception &e) {
            // Out of memory, say: the file is refused like any unreadable one.
            chatAttachmentManagerLog.warning(QStringLiteral("Refusing attachment \"%1\" (%2)").arg(fileName, QString::fromUtf8(e.what())));
            return std::nullopt;
        }
    };
    std::optional<MessageAttachment> attachment = co_await runInBackground(std::move(work));
    co_return attachment;
}

QCoro::Task<MessageAttachment> ChatAttachmentManager::buildPdf(QByteArray bytes, QString name) const {
    // `bytes` is not moved here because the attachment takes it afterwards.
    const PdfPageCount count = co_await countPdfPages(bytes, m_limits.count);
    if (!count.pages) chatAttachmentManagerLog.warning(QStringLiteral("PDF page-count detection failed: ") + count.error);
    // Without a count `pages` is empty, and the PDF is attached all the same.
    co_return makeAttachment(MessageAttachmentKind::pdf, name, kPdf, std::move(bytes), count.pages);
}

QCoro::Task<QList<MessageAttachment>> ChatAttachmentManager::rasterisePdf(MessageAttachment attachment) const {
    // Since this is a coroutine, the exception reaches the caller when it awaits the task.
    if (attachment.kind != MessageAttachmentKind::pdf) {
        throw std::invalid_argument(
            (QStringLiteral("rasterisePdf called with non-PDF attachment (kind=") +
             enumName(messageAttachmentKindNames, attachment.kind) + QLatin1Char(')'))
                .toStdString());
    }
    // Rendering and encoding up to twenty pages happens in the PDF worker.
    const QString name = attachment.displayName;
    // Moves the bytes out of the attachment, which is this coroutine's own copy; only the name is
    // needed after that.
    const RenderedPdfPages rendered = co_await renderPdfPagesInWorker(std::move(attachment.bytes), kMaxRenderedPages,
                                                                      kPageRenderWidth, kMaxImageSide, m_limits.render);
    // Does not return: the pages rendered before the error are still turned into attachments.
    if (!rendered.error.isEmpty()) chatAttachmentManagerLog.error(QStringLiteral("PDF rasterise failed for ") + name, rendered.error);
    // Its growing size supplies the page numbers, so the first image of report.pdf is named
    // "report.pdf#page-1".
    QList<MessageAttachment> pages;
    pages.reserve(rendered.pngs.size());
    // Already within the image limit, so each PNG goes as it is.
    for (const QByteArray &png : rendered.pngs)
        pages.append(makeAttachment(MessageAttachmentKind::image,
                                    name + QStringLiteral("#page-") + QString::number(pages.size() + 1),
                                    QStringLiteral("image/png"), png));
    co_return pages;
}

} // namespace corvanell
