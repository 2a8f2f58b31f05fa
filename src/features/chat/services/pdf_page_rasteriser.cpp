/*
 * Turns a PDF attachment into base64 images by passing it to the attachment manager and encoding
 * each page that comes back.
 */
#include "features/chat/services/pdf_page_rasteriser.h"

#include "core/utils/logger.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/chat_attachment_manager.h"

namespace corvanell {

namespace {
constexpr AppLogger log(lcChat, "ChatNotifier");
}

QCoro::Task<QList<ImageContent>> PdfPageRasteriser::rasterisePdf(MessageAttachment attachment) {
    QList<MessageAttachment> pages;
    try {
        pages = co_await ChatAttachmentManager().rasterisePdf(std::move(attachment));
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("PDF pages not rendered: ") + QString::fromUtf8(e.what()));
    }
    // After a caught exception `pages` is still empty, so the caller gets an empty list instead of
    // an error.
    QList<ImageContent> images;
    images.reserve(pages.size());
    for (const auto &page : pages) images.append({page.mediaType, QString::fromLatin1(page.bytes.toBase64())});
    co_return images;
}

} // namespace corvanell
