#pragma once

#include "features/canvas/models/canvas_board.h"
#include "shared/models/row_list_model.h"

namespace corvanell {

// The board's tiles as rows (roles tileId, type, tileX, tileY, tileWidth,
// tileHeight), matched by tile id, so a view keeps each tile's delegate
// while it moves, and only the roles that changed are signalled.
class CanvasTileModel : public RowListModel<CanvasItem> {
public:
    explicit CanvasTileModel(QObject *parent = nullptr);

    void setItems(const QList<CanvasItem> &items);
};

} // namespace corvanell
