/*
 * Maps each board item to the named roles that the tile delegates read, with the kind given as its
 * stored name rather than a number.
 */
#include "features/canvas/viewmodels/canvas_tile_model.h"

namespace corvanell {

CanvasTileModel::CanvasTileModel(QObject *parent)
    : RowListModel<CanvasItem>({{"tileId", [](const CanvasItem &i) { return QVariant(i.id); }},
                                {"type", [](const CanvasItem &i) { return QVariant(enumName(dashboardTileTypeNames, i.type)); }},
                                {"tileX", [](const CanvasItem &i) { return QVariant(i.x); }},
                                {"tileY", [](const CanvasItem &i) { return QVariant(i.y); }},
                                {"tileWidth", [](const CanvasItem &i) { return QVariant(i.width); }},
                                {"tileHeight", [](const CanvasItem &i) { return QVariant(i.height); }}},
                               parent) {}

void CanvasTileModel::setItems(const QList<CanvasItem> &items) {
    // The id is the row's identity: a moved tile keeps its id and counts as the same row with new
    // values, not as a removal and an insertion.
    sync(items, [](const CanvasItem &i) { return i.id; });
}

} // namespace corvanell
