/*
 * Turns a chosen photo into base64 PNG text for an agent. pickFromFile sends processFile to a
 * background thread; processFile checks the file size, reads the bytes and passes them to
 * resizeAndEncode, which checks the declared dimensions, then crops, decodes, resizes and encodes.
 * The order matters: the cheap checks come first, so an oversized file or image is refused before
 * memory is spent on it. The functions keep no state between calls, and failed checks, reads and
 * decodes come back as an AvatarPickResult with a message.
 */
#include "features/agents/services/avatar_picker_service.h"

#include "core/utils/background.h"
#include "core/utils/logger.h"
#include "features/agents/agents_log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace corvanell {

namespace {

const AppLogger avatarPickerServiceLog(lcAgents, "AvatarPicker");

// Larger squares are decoded reduced to this side before the final resize.
constexpr int kDecodeSide = 512;

const QString kNotAnImage = QStringLiteral("That doesn't look like an image we can read. Try a JPEG or PNG.");

} // namespace

const Provider<AvatarPickerService> avatarPickerServiceProvider{
    "avatarPickerService", [](Ref &) { return std::make_unique<AvatarPickerService>(); }};

// 4000 x 3000 gives a side of 3000 at x 500, y 0. An odd margin rounds down: 5 x 2 gives a side of
// 2 at x 1, leaving one column on the left and two on the right.
QRect avatarCropRect(QSize size) {
    const int side = std::min(size.width(), size.height());
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

// The limit itself passes; 15,728,640 bytes are reported as 15.0 MB. The 12 in the text repeats
// kAvatarMaxFileBytes (12 x 1024 x 1024), so the two must change together.
QString avatarFileSizeError(qint64 bytes) {
    if (bytes <= kAvatarMaxFileBytes) return QString();
    return QStringLiteral("That photo is too large (") + QString::number(double(bytes) / 1024 / 1024, 'f', 1) +
           QStringLiteral(" MB). Please pick one under 12 MB.");
}

AvatarPickResult resizeAndEncode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return AvatarPickResult::error(kNotAnImage);

    // Only the header has been read so far.
    const QSize declared = reader.size();
    // An unknown size is -1 x -1, whose product of 1 would pass the pixel limit below, so it has
    // to be caught here.
    if (!declared.isValid() || declared.isEmpty()) {
        avatarPickerServiceLog.warning(QStringLiteral("decode failed: no image size declared"));
        return AvatarPickResult::error(QStringLiteral("Could not decode the picked photo: the image has no size."));
    }
    // Widened before multiplying: 70000 x 70000 does not fit in a 32-bit int. Exactly 8000 x 8000
    // is still accepted.
    if (qint64(declared.width()) * declared.height() > kAvatarMaxPixels) {
        avatarPickerServiceLog.warning(QStringLiteral("decode refused: %1 x %2 pixels").arg(declared.width()).arg(declared.height()));
        return AvatarPickResult::error(QStringLiteral("That photo has too many pixels (%1 × %2). Please pick a smaller one.")
                                           .arg(declared.width())
                                           .arg(declared.height()));
    }

    const QRect square = avatarCropRect(declared);
    // The clip is in the coordinates of the full picture and the scaled size applies to the
    // clipped part. 4000 x 3000 is clipped to 3000 x 3000, decoded at 512 and resized to 128.
    reader.setClipRect(square);
    if (square.width() > kDecodeSide) reader.setScaledSize(QSize(kDecodeSide, kDecodeSide));
    QImage image = reader.read();
    if (image.isNull()) {
        const QString error = reader.errorString();
        avatarPickerServiceLog.warning(QStringLiteral("decode failed: ") + error);
        avatarPickerServiceLog.error(QStringLiteral("decode trace"), error);
        return AvatarPickResult::error(QStringLiteral("Could not decode the picked photo: ") + error);
    }
    // A reader that ignored the clip hands back the whole picture.
    if (image.size() == declared && declared.width() != declared.height()) image = image.copy(square);
    image = image.scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return AvatarPickResult::error(QStringLiteral("Could not decode the picked photo: PNG encoding failed"));
    return AvatarPickResult::ok(QString::fromLatin1(png.toBase64()));
}

AvatarPickResult AvatarPickerService::processFile(const QString &path) {
    // The size comes first: a huge file is never read into memory.
    const QFileInfo info(path);
    if (info.exists()) {
        const QString tooLarge = avatarFileSizeError(info.size());
        if (!tooLarge.isEmpty()) return AvatarPickResult::error(tooLarge);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString error = file.errorString();
        avatarPickerServiceLog.warning(QStringLiteral("readAsBytes failed: ") + error);
        avatarPickerServiceLog.error(QStringLiteral("readAsBytes trace"), error);
        return AvatarPickResult::error(QStringLiteral("Could not read the picked file: ") + error);
    }
    // The file may have grown since the check above, so the read is bounded too. One byte beyond
    // the limit is enough for the second check to refuse it.
    const QByteArray bytes = file.read(kAvatarMaxFileBytes + 1);
    const QString tooLarge = avatarFileSizeError(bytes.size());
    if (!tooLarge.isEmpty()) return AvatarPickResult::error(tooLarge);
    return resizeAndEncode(bytes);
}

QCoro::Task<AvatarPickResult> AvatarPickerService::pickFromFile(QUrl file) {
    if (file.isEmpty()) co_return AvatarPickResult::cancelled();
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // The path is captured by copy because the lambda runs on another thread; processFile is
    // static, so the service itself is not needed there.
    auto work = [path] { return processFile(path); };
    AvatarPickResult result = co_await runInBackground(std::move(work));
    co_return result;
}

QCoro::Task<AvatarPickResult> AvatarPickerService::takePhoto() {
    const QString error = QStringLiteral("no camera is available on this device");
    avatarPickerServiceLog.warning(QStringLiteral("camera capture failed: ") + error);
    co_return AvatarPickResult::error(QStringLiteral("Could not open the camera: ") + error);
}

} // namespace corvanell
