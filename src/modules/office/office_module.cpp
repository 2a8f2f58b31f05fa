// The office module: Office Open XML files are ZIP archives, read with QuaZip.
#include "features/chat/services/zip_archive.h"

#include <QBuffer>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace corvanell {
namespace {

// Opens a ZIP archive held in memory, finds an entry by name and unpacks it under a size limit.
// Each open() gives a separate archive object. A failure to open is kept as text rather than
// thrown, so error() is to be asked first. seek() then moves the archive's current entry, and
// readCurrent() unpacks whichever entry that is.
class QuaZipArchive final : public ZipArchive {
public:
    explicit QuaZipArchive(const QByteArray &bytes) : m_zip(&m_buffer) {
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        if (!m_zip.open(QuaZip::mdUnzip))
            m_error = QStringLiteral("not a readable ZIP archive (zip error %1)").arg(m_zip.getZipError());
    }

    QString error() const override { return m_error; }

    // Each call walks from the first entry again, so of several matching names the first wins.
    bool seek(const std::function<bool(const QString &)> &matches) override {
        if (!m_error.isEmpty()) return false;
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile())
            if (matches(m_zip.getCurrentFileName())) return true;
        return false;
    }

    std::variant<QByteArray, QString> readCurrent(qint64 limit) override {
        const QString name = m_zip.getCurrentFileName();
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot open %1 (zip error %2)").arg(name).arg(file.getZipError());
        QByteArray out;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(chunk.data(), chunk.size());
            if (n < 0) return QStringLiteral("cannot read %1 (zip error %2)").arg(name).arg(file.getZipError());
            if (n == 0) break;
            // Counts the bytes really unpacked, before they are appended, so out never grows past
            // the limit: at a limit of 100000 with 65536 held, 34464 more still pass and 34465 do
            // not.
            if (out.size() + n > limit) return QStringLiteral("%1 unpacks to more than %2 bytes").arg(name).arg(limit);
            out.append(chunk.constData(), n);
        }
        // The entry's checksum is compared on closing, so damage shows in the zip error only after
        // this call.
        file.close();
        if (file.getZipError() != UNZ_OK)
            return QStringLiteral("%1 is damaged (zip error %2)").arg(name).arg(file.getZipError());
        return out;
    }

private:
    // Declared before m_zip, which reads through it: built first, destroyed last.
    QBuffer m_buffer;
    QuaZip m_zip;
    QString m_error;
};

class QuaZipModule final : public ZipModule {
public:
    std::unique_ptr<ZipArchive> open(const QByteArray &bytes) override { return std::make_unique<QuaZipArchive>(bytes); }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_office_module(int version) {
    static corvanell::QuaZipModule module;
    return version == corvanell::kZipModuleVersion ? static_cast<corvanell::ZipModule *>(&module) : nullptr;
}
