#pragma once

#include "features/chat/services/pdf_worker.h"
#include "shared/models/message_attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Turns the bytes of a file attached to a chat message into a
// MessageAttachment: caps the size, works out the media type (by the file
// name, else by the first bytes), shrinks large images, counts a PDF's
// pages and turns Word and Excel files into text. It also renders a PDF's
// pages as images for services that cannot read PDFs. Images and office
// files are decoded on the shared thread pool; PDFs are read by the PDF
// worker, a process of its own stopped after a time limit and held to a
// memory limit (pdf_worker.h), since a hostile PDF can loop or allocate
// without end inside the renderer. The caller only waits. Holds nothing but
// those limits; the composer keeps one, the chat engine makes one per
// outgoing message. Logger tag "ChatAttachmentManager".
class ChatAttachmentManager {
public:
    struct PdfLimits {
        PdfWorkerLimits count{std::chrono::seconds(15)};
        PdfWorkerLimits render{std::chrono::seconds(60)};
    };

    ChatAttachmentManager() = default;
    explicit ChatAttachmentManager(PdfLimits limits) : m_limits(limits) {}

    static constexpr qint64 kMaxBytes = 20971520;  // 20 MiB; exactly this passes
    static constexpr int kMaxImageSide = 2048;
    static constexpr int kJpegQuality = 85;
    static constexpr int kPageRenderWidth = 1024;
    static constexpr int kMaxRenderedPages = 20;

    // The attachment, or nothing when the file is refused (too large, of an
    // unsupported type, an office file without readable text); each refusal
    // is logged. Never throws. A PDF whose pages cannot be counted (broken,
    // past the worker's limits) is attached without a page count.
    QCoro::Task<std::optional<MessageAttachment>> fromBytes(QByteArray bytes, QString fileName) const;

    // One PNG image attachment per page (at most kMaxRenderedPages), named
    // "<display name>#page-<n>"; fewer or none when rendering fails (the
    // pages before the failure are kept). Throws std::invalid_argument for
    // an attachment that is not a PDF.
    QCoro::Task<QList<MessageAttachment>> rasterisePdf(MessageAttachment attachment) const;

    // The media type by the lower-cased file name's ending, else by the
    // first bytes ("application/octet-stream" when neither tells).
    static QString detectMediaType(const QString &fileName, const QByteArray &bytes);
    // image/* is an image, application/pdf a PDF, plain text and the Word and
    // Excel types are text; anything else has no kind and is refused.
    static std::optional<MessageAttachmentKind> kindForMediaType(const QString &mediaType);

    // An image attachment: scaled to fit kMaxImageSide (cubic
    // interpolation) and re-encoded as PNG when it has alpha, else JPEG at
    // kJpegQuality; kept as it came when small or when it cannot be decoded.
    static MessageAttachment buildImage(const QByteArray &bytes, const QString &name, const QString &mediaType);

private:
    QCoro::Task<MessageAttachment> buildPdf(QByteArray bytes, QString name) const;

    PdfLimits m_limits;
};

} // namespace corvanell
