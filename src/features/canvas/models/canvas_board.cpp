/*
 * Builds canvas tiles, converts boards to and from JSON, and computes grid positions for tiles. A
 * tile's size follows from its type, both when it is made and when it is read back. Reading a tile
 * throws on bad data, and the board's reader catches that for each tile, so one bad entry does not
 * lose the others.
 */
#include "features/canvas/models/canvas_board.h"

#include "core/utils/logger.h"
#include "features/canvas/canvas_log.h"

#include <QJsonArray>
#include <QUuid>
#include <cmath>
#include <stdexcept>

namespace corvanell {

static const AppLogger canvasBoardLog(lcCanvas, "Canvas");

TileSize tileSizeFor(DashboardTileType type) {
    switch (type) {
    case DashboardTileType::agentStatus: return {300, 250};
    case DashboardTileType::analytics: return {320, 220};
    case DashboardTileType::integrations: return {300, 200};
    }
    return {300, 250};
}

CanvasItem CanvasItem::make(DashboardTileType type, double x, double y, const QDateTime &createdAt) {
    CanvasItem item;
    item.type = type;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.createdAt = createdAt;
    item.x = x;
    item.y = y;
    const TileSize size = tileSizeFor(type);
    item.width = size.width;
    item.height = size.height;
    return item;
}

// Returns a changed copy with the same id and size; the original stays as it was.
CanvasItem CanvasItem::movedTo(double newX, double newY) const {
    CanvasItem item = *this;
    item.x = newX;
    item.y = newY;
    return item;
}

OrderedJson CanvasItem::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["type"] = enumName(dashboardTileTypeNames, type).toStdString();
    j["id"] = id.toStdString();
    j["createdBy"] = createdBy.toStdString();
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    j["x"] = x;
    j["y"] = y;
    j["width"] = width;
    j["height"] = height;
    return j;
}

namespace {
double finiteNumber(const QJsonObject &json, const char *key) {
    const QJsonValue v = json.value(QLatin1String(key));
    // A missing or non-numeric value would otherwise read as 0 and quietly put the tile at the
    // edge.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw std::invalid_argument(std::string("canvas item without a finite ") + key);
    return v.toDouble();
}
} // namespace

CanvasItem CanvasItem::fromJson(const QJsonObject &json) {
    CanvasItem item;
    const QJsonValue type = json.value(QStringLiteral("type"));
    item.type = enumFromName(dashboardTileTypeNames, type, DashboardTileType::agentStatus);
    // An unknown name falls back to `agentStatus`, so the name is converted back and compared to
    // tell a real `agentStatus` from the fallback.
    if (enumName(dashboardTileTypeNames, item.type) != type.toString())
        throw std::invalid_argument("canvas item of an unknown kind");
    item.id = json.value(QStringLiteral("id")).toString();
    if (item.id.isEmpty()) throw std::invalid_argument("canvas item without an id");
    item.createdBy = json.value(QStringLiteral("createdBy")).toString(QStringLiteral("system"));
    item.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    item.x = finiteNumber(json, "x");
    item.y = finiteNumber(json, "y");
    // Stored width and height are not read, so a changed size in `tileSizeFor` also reaches tiles
    // saved earlier.
    const TileSize size = tileSizeFor(item.type);
    item.width = size.width;
    item.height = size.height;
    return item;
}

CanvasBoard CanvasBoard::withItems(QList<CanvasItem> newItems) const {
    CanvasBoard board = *this;
    board.items = std::move(newItems);
    return board;
}

OrderedJson CanvasBoard::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    OrderedJson list = OrderedJson::array();
    for (const auto &item : items) list.push_back(item.toJson());
    j["items"] = std::move(list);
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    return j;
}

CanvasBoard CanvasBoard::fromJson(const QJsonObject &json) {
    CanvasBoard board;
    board.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    QStringList seen;
    // A missing or non-array `items` gives an empty list, and an entry that is not an object fails
    // in `CanvasItem::fromJson` and is skipped.
    for (const auto &value : json.value(QStringLiteral("items")).toArray()) {
        try {
            CanvasItem item = CanvasItem::fromJson(value.toObject());
            // The first tile with an id stays; later ones are dropped without a log line.
            if (seen.contains(item.id)) continue;  // ids are unique on the board
            seen << item.id;
            board.items.append(std::move(item));
        } catch (const std::exception &e) {
            canvasBoardLog.warning(QStringLiteral("skipping a stored tile: ") + QString::fromUtf8(e.what()));
        }
    }
    return board;
}

// Fills rows of three from a count starting at 0: count 4 is column 1, row 1, so x = 340 + 20 =
// 360 and y = 260 + 20 = 280. The steps exceed the largest tile size, 320 by 250, so tiles in
// neighbouring slots do not overlap.
std::pair<double, double> nextGridSlot(qsizetype count) {
    return {double(count % 3) * 340 + 20, double(count / 3) * 260 + 20};
}

} // namespace corvanell
