// The PDF module: page counts and page images through Qt PDF.
#include "features/chat/services/pdf_document.h"

#include <QBuffer>
#include <QMetaEnum>
#include <QPdfDocument>

namespace corvanell {
namespace {

QString errorText(QPdfDocument::Error error) {
    const char *key = QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(error));
    return key ? QString::fromLatin1(key) : QStringLiteral("error %1").arg(int(error));
}

// The document reads the buffer, so both live together.
class QtPdfDocument final : public PdfDocument {
public:
    explicit QtPdfDocument(const QByteArray &bytes) {
        m_device.setData(bytes);
        m_device.open(QIODevice::ReadOnly);
        // A document read from memory (a device that is not sequential) is
        // loaded by the time load() returns; one still loading would need an
        // event loop, which the PDF worker does not run: it counts as failed.
        m_document.load(&m_device);
        if (m_document.status() == QPdfDocument::Status::Loading) {
            m_error = QStringLiteral("loading did not finish");
            return;
        }
        if (m_document.status() != QPdfDocument::Status::Ready) m_error = errorText(m_document.error());
    }
    ~QtPdfDocument() override { m_document.close(); }

    QString error() const override { return m_error; }
    int pageCount() const override { return m_error.isEmpty() ? m_document.pageCount() : 0; }
    QSizeF pagePointSize(int page) const override { return m_document.pagePointSize(page); }
    QImage render(int page, QSize size) override { return m_document.render(page, size); }

private:
    QBuffer m_device;
    QPdfDocument m_document;
    QString m_error;
};

class QtPdfModule final : public PdfModule {
public:
    std::unique_ptr<PdfDocument> open(const QByteArray &bytes) override {
        return std::make_unique<QtPdfDocument>(bytes);
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_pdf_module(int version) {
    static corvanell::QtPdfModule module;
    return version == corvanell::kPdfModuleVersion ? static_cast<corvanell::PdfModule *>(&module) : nullptr;
}
