#pragma once

// The interface between the PDF worker (corvanell-pdf-worker, which does the
// chat attachments' PDF work in a process of its own: pdf_worker_protocol.h)
// and the PDF module (corvanell_pdf.so), which holds the PDF renderer and the
// libraries it pulls in. Only Qt and the standard library here: the module
// builds against this header alone.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

namespace corvanell {

// One PDF opened from bytes in memory. Used on one thread at a time.
class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    // Empty when the document is ready; else why it is not.
    virtual QString error() const = 0;
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    // The page at `size` pixels; unpainted paper stays transparent. A null
    // image when it cannot be rendered.
    virtual QImage render(int page, QSize size) = 0;
};

class PdfModule {
public:
    // Opens on the calling (worker) thread, at once: the bytes are all in
    // memory. Never null: a document that could not be opened carries its
    // error.
    virtual std::unique_ptr<PdfDocument> open(const QByteArray &bytes) = 0;

protected:
    ~PdfModule() = default;  // the module's own instance, never deleted
};

inline constexpr int kPdfModuleVersion = 2;
inline constexpr const char *kPdfModuleName = "corvanell_pdf";
// extern "C" void *corvanell_pdf_module(int version): the module's PdfModule,
// or nullptr for another version.
inline constexpr const char *kPdfModuleEntry = "corvanell_pdf_module";

} // namespace corvanell
