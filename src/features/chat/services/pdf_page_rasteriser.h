#pragma once

#include "core/di/container.h"
#include "shared/models/message_attachment.h"
#include "shared/services/llm/llm_types.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Renders the pages of a PDF attachment as images, for services that do not
// take PDFs natively. The attachment code supplies the renderer; without one
// a PDF gives no page images.
class PdfPageRasteriser {
public:
    virtual ~PdfPageRasteriser() = default;
    virtual QCoro::Task<QList<ImageContent>> rasterisePdf(MessageAttachment attachment) {
        Q_UNUSED(attachment);
        co_return QList<ImageContent>{};
    }
};

inline const Provider<PdfPageRasteriser> pdfPageRasteriserProvider{
    "pdfPageRasteriser", [](Ref &) { return std::make_unique<PdfPageRasteriser>(); }};

} // namespace corvanell
