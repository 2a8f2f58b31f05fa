#pragma once

#include <QImage>
#include <QString>

namespace corvanell {

// Pictures a process makes the same way every time (a blurred shadow, a
// rendered icon), kept in a file so that a later process reads them instead
// of making them again. The file holds a small header (its making's
// version, the size) and the premultiplied ARGB32 rows as they are in
// memory. `version` names how the picture is made: a change to the making
// changes it, and no picture of the old making is read back.

// The picture stored at `path`: null when there is none, or it is not a
// whole picture of `size` made by `version`.
QImage readStoredPicture(const QString &path, const QSize &size, quint32 version);

// Stores `image` (premultiplied ARGB32) at `path`, replacing the file whole.
// Best effort: a picture that cannot be stored is made again next time. A
// process stores at most kMaxStoredPicturesPerProcess pictures in a folder, so that
// looks that follow a changing size (a shadow under a box being resized)
// do not write files while they animate; and the folder keeps at most
// kMaxStoredPictureBytes, the files written longest ago going first. A
// picture over a quarter of that (a large illustration drawn from an SVG) is
// not stored: it would push out the many small ones that save the most.
constexpr int kMaxStoredPicturesPerProcess = 32;
constexpr qint64 kMaxStoredPictureBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxStoredPictureSize = kMaxStoredPictureBytes / 4;
void storePicture(const QString &path, const QImage &image, quint32 version);

} // namespace corvanell
