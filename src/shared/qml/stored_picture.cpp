/*
 * Keeps finished pictures as raw pixel files, one per path, so that reading one back is a check
 * and a copy. storePicture() clears old files through makeRoom(), then writes a Header and the
 * pixel rows; readStoredPicture() accepts a file only when its length and header match what the
 * caller expects. Failures are quiet, and a failed read gives a null image.
 */
#include "shared/qml/stored_picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>

namespace corvanell {

namespace {
constexpr quint32 kMagic = 0x50535643;  // "CVSP"
struct Header {
    quint32 magic = kMagic;
    quint32 version = 0;
    qint32 width = 0;
    qint32 height = 0;
};
// Removes the files written longest ago until `bytes` more fit under the
// folder's limit.
void makeRoom(const QString &folder, qint64 bytes) {
    // Newest first.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    // Counting starts with the file to come. With 4 MiB coming and files of 6, 5 and 3 MiB, newest
    // first, the totals are 10, 15 and 18, so the third goes, and so does everything older.
    qint64 total = bytes;
    for (const QFileInfo &file : files) {
        total += file.size();
        if (total > kMaxStoredPictureBytes) QFile::remove(file.filePath());
    }
}
} // namespace

QImage readStoredPicture(const QString &path, const QSize &size, quint32 version) {
    if (path.isEmpty() || size.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    Header header;
    if (file.size() != qint64(sizeof header) + bytes ||
        file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header) ||
        header.magic != kMagic || header.version != version || header.width != size.width() ||
        header.height != size.height())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The rows are read in one piece, which fits only while they have no padding between them.
    if (image.isNull() || image.bytesPerLine() != qsizetype(size.width()) * 4 ||
        file.read(reinterpret_cast<char *>(image.bits()), bytes) != bytes)
        return {};
    return image;
}

void storePicture(const QString &path, const QImage &image, quint32 version) {
    if (path.isEmpty() || image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied ||
        image.bytesPerLine() != qsizetype(image.width()) * 4 || image.sizeInBytes() > kMaxStoredPictureSize)
        return;
    const QString folder = QFileInfo(path).path();
    {
        static QMutex mutex;
        static QHash<QString, int> written;  // per folder
        QMutexLocker lock(&mutex);
        // Counts attempts, not successes: calls 1 to 32 for a folder pass, the 33rd returns here.
        if (written[folder]++ >= kMaxStoredPicturesPerProcess) return;
    }
    QDir().mkpath(folder);
    makeRoom(folder, qint64(sizeof(Header)) + image.sizeInBytes());
    // QSaveFile writes to a temporary file and renames it in commit(), which fails if a write
    // failed, so no reader meets half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    Header header;
    header.version = version;
    header.width = image.width();
    header.height = image.height();
    file.write(reinterpret_cast<const char *>(&header), sizeof header);
    file.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    file.commit();
}

} // namespace corvanell
