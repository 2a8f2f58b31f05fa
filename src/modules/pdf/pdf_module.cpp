// The PDF module: page counts and page images through Qt PDF.
#include "features/chat/services/pdf_document.h"

#include <QBuffer>
#include <QEventLoop>
#include <QMetaEnum>
#include <QPdfDocument>
#include <QTimer>
#include <chrono>

namespace corvanell {
namespace {

QString errorText(QPdfDocument::Error error) {
    const char *key = QMetaEnum::fromType<QPdfDocument::Error>().valueToKey(int(error));
    return key ? QString::fromLatin1(key) : QStringLiteral("error %1").arg(int(error));
}

// The document reads the buffer, so both live together.
class QtPdfDocument final : public PdfDocument {
public:
    QtPdfDocument(const QByteArray &bytes, int timeoutMs) {
        m_device.setData(bytes);
        m_device.open(QIODevice::ReadOnly);
        m_document.load(&m_device);
        // The bytes are all in memory, so the renderer is normally ready at
        // once; should it report loading, a local loop waits for its signal,
        // with a limit against one that never comes.
        if (m_document.status() == QPdfDocument::Status::Loading) {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&m_document, &QPdfDocument::statusChanged, &loop, [&] {
                if (m_document.status() != QPdfDocument::Status::Loading) loop.quit();
            });
            limit.start(std::chrono::milliseconds(timeoutMs));
            loop.exec();
            if (m_document.status() == QPdfDocument::Status::Loading) {
                m_error = QStringLiteral("loading timed out");
                return;
            }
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
    std::unique_ptr<PdfDocument> open(const QByteArray &bytes, int timeoutMs) override {
        return std::make_unique<QtPdfDocument>(bytes, timeoutMs);
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_pdf_module(int version) {
    static corvanell::QtPdfModule module;
    return version == corvanell::kPdfModuleVersion ? static_cast<corvanell::PdfModule *>(&module) : nullptr;
}
