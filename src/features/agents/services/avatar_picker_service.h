#pragma once

#include "core/di/container.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The outcome of one photo pick: the base64 text of a 128 x 128 PNG, nothing
// (the user closed the picker), or a message for the user.
struct AvatarPickResult {
    enum class Kind { ok, cancelled, error };
    Kind kind = Kind::cancelled;
    QString text;  // base64 PNG (ok) or the message (error)

    static AvatarPickResult ok(QString base64) { return {Kind::ok, std::move(base64)}; }
    static AvatarPickResult cancelled() { return {}; }
    static AvatarPickResult error(QString message) { return {Kind::error, std::move(message)}; }
};

// Files above 12 MiB are refused before they are read.
inline constexpr qint64 kAvatarMaxFileBytes = 12'582'912;
// Images that declare more pixels than this are refused before decoding: a
// small file can declare an image that would take gigabytes to decode.
inline constexpr qint64 kAvatarMaxPixels = 64'000'000;
inline constexpr int kAvatarSide = 128;

// The centred square of an image of that size (integer halves of the margins).
QRect avatarCropRect(QSize size);

// "That photo is too large (12.0 MB). Please pick one under 12 MB.", or ""
// when a file of that many bytes may be used.
QString avatarFileSizeError(qint64 bytes);

// Decodes the picture in `bytes` (the format is taken from the content),
// crops the centred square and makes a 128 x 128 PNG of it. The declared
// size is checked before anything is decoded, and large pictures are decoded
// already reduced. Synchronous: call it off the UI thread.
AvatarPickResult resizeAndEncode(const QByteArray &bytes);

// Turns a picked file into an agent's photo. Reading and decoding run on the
// thread pool; the caller resumes on its own thread.
class AvatarPickerService {
public:
    // The file the user chose in the file dialog; an empty address is a
    // closed dialog.
    QCoro::Task<AvatarPickResult> pickFromFile(QUrl file);
    // This desktop has no camera facility.
    QCoro::Task<AvatarPickResult> takePhoto();
    // Reads and converts one file.
    static AvatarPickResult processFile(const QString &path);
};

extern const Provider<AvatarPickerService> avatarPickerServiceProvider;

} // namespace corvanell
