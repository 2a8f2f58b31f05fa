#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace corvanell {

// The backdrop photographs ("image://backdrop/<asset>", the asset's path in
// the app's QML module, optionally followed by "?crop=x,y,w,h", and
// "&half=1" for half the resolution): read as PNG
// and nothing else, so no image-format plugin is loaded or asked, and decoded
// to cover the requested size (the picture's proportions kept, never
// enlarged). With a crop, only that part of the decoded picture is kept (the
// part a window shows; see visibleCrop). At half resolution each 2 x 2
// block of it is averaged into one pixel as the rows are read (a quarter of
// the memory; the pictures are soft gradients, drawn smoothly enlarged).
// Where a smaller copy made ahead
// ("prescaled/" beside the picture) covers the size, that copy is read
// instead of the full picture. Runs on Qt Quick's image thread.
class BackdropImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char *kName = "backdrop";

    BackdropImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The size a picture of `original` size is decoded at to cover
    // `requested` (either side 0 or less: that side is free).
    static QSize coverSize(QSize original, QSize requested);
    // The file read for `id` at `requested` size: the prescaled copy when it
    // covers the size, else the picture itself; empty for an unknown id.
    static QString fileFor(const QString &id, QSize requested);

    // The part of a picture decoded at `decoded` size that shows in an area
    // of `area` when drawn to cover it, centred left to right and placed
    // top to bottom at `alignment` (-1 top .. 1 bottom): in the decoded
    // picture's pixels, widened to whole pixels plus one on each side (what
    // smooth scaling reads at the edges), within the picture.
    static QRect visibleCrop(QSize decoded, QSizeF area, qreal alignment);
    // The size `asset` is decoded at for `requested`; empty for an unknown
    // asset.
    static QSize decodedSize(const QString &asset, QSize requested);

    // `part` of the PNG `file` at the file's own size (with `halve`, at half
    // its resolution), read row by row so only that part is ever held; null where this reader would not give
    // what Qt's does (anything but 8-bit RGB or RGBA, interlaced, or with
    // colour-space or transparency chunks), or the file cannot be read.
    static QImage readPart(const QString &file, const QRect &part, bool halve = false);

    // Adds the provider to `engine` unless it has one.
    static void install(QQmlEngine &engine);
};

} // namespace corvanell
