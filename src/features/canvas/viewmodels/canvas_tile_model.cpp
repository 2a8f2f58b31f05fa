#include "features/canvas/viewmodels/canvas_tile_model.h"

namespace corvanell {

namespace {
bool sameTiles(const QList<CanvasItem> &a, const QList<CanvasItem> &b, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i)
        if (a[i].id != b[i].id) return false;
    return true;
}
} // namespace

int CanvasTileModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant CanvasTileModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const CanvasItem &item = m_items[index.row()];
    switch (role) {
    case TileIdRole: return item.id;
    case TypeRole: return enumName(dashboardTileTypeNames, item.type);
    case XRole: return item.x;
    case YRole: return item.y;
    case WidthRole: return item.width;
    case HeightRole: return item.height;
    default: return {};
    }
}

QHash<int, QByteArray> CanvasTileModel::roleNames() const {
    return {{TileIdRole, "tileId"}, {TypeRole, "type"},   {XRole, "tileX"},
            {YRole, "tileY"},       {WidthRole, "tileWidth"}, {HeightRole, "tileHeight"}};
}

void CanvasTileModel::setItems(const QList<CanvasItem> &items) {
    const qsizetype old = m_items.size();
    if (items.size() >= old && sameTiles(items, m_items, old)) {
        for (qsizetype i = 0; i < old; ++i) {
            if (items[i] == m_items[i]) continue;
            m_items[i] = items[i];
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {XRole, YRole});
        }
        if (items.size() > old) {
            beginInsertRows({}, int(old), int(items.size() - 1));
            m_items = items;
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

} // namespace corvanell
