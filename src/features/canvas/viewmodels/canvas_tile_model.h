#pragma once

#include "features/canvas/models/canvas_board.h"

#include <QAbstractListModel>

namespace corvanell {

// The board's tiles as rows (roles tileId, type, tileX, tileY, tileWidth, tileHeight), so a
// view keeps each tile's delegate while it moves: a change that keeps the
// tiles and their order only updates the rows that moved; appended tiles are
// inserted; anything else resets.
class CanvasTileModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TileIdRole = Qt::UserRole + 1, TypeRole, XRole, YRole, WidthRole, HeightRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(const QList<CanvasItem> &items);

private:
    QList<CanvasItem> m_items;
};

} // namespace corvanell
