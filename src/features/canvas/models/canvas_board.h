#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace corvanell {

// The kinds of live tile, in the order the tile picker offers them.
enum class DashboardTileType { agentStatus, analytics, integrations };

inline constexpr std::array<EnumName<DashboardTileType>, 3> dashboardTileTypeNames{{
    {DashboardTileType::agentStatus, u"agentStatus"},
    {DashboardTileType::analytics, u"analytics"},
    {DashboardTileType::integrations, u"integrations"},
}};

// A tile's size in board pixels, fixed by its kind.
struct TileSize {
    double width;
    double height;
};
TileSize tileSizeFor(DashboardTileType type);

// One tile on the board. `x` and `y` are its top-left corner in board pixels
// from the board area's top-left; they may lie outside the area.
struct CanvasItem {
    DashboardTileType type = DashboardTileType::agentStatus;
    QString id;
    QString createdBy = QStringLiteral("system");
    QDateTime createdAt;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // A new tile of `type` at (x, y) with a new random id.
    static CanvasItem make(DashboardTileType type, double x, double y, const QDateTime &createdAt);
    // The same tile at another place.
    CanvasItem movedTo(double x, double y) const;

    OrderedJson toJson() const;
    // Throws on a record without an id or with a position that is no finite
    // number; the size always comes from the kind.
    static CanvasItem fromJson(const QJsonObject &json);
    bool operator==(const CanvasItem &) const = default;
};

// The one board ("default", "Workspace"). Later items are drawn above
// earlier ones.
struct CanvasBoard {
    QString id = QStringLiteral("default");
    QString name = QStringLiteral("Workspace");
    QList<CanvasItem> items;
    QDateTime createdAt;

    CanvasBoard withItems(QList<CanvasItem> items) const;
    OrderedJson toJson() const;
    // Unreadable items are skipped (each costs only itself).
    static CanvasBoard fromJson(const QJsonObject &json);
    bool operator==(const CanvasBoard &) const = default;
};

// The board area in board pixels.
inline constexpr double kBoardWidth = 1800;
inline constexpr double kBoardHeight = 1400;

// The next grid slot for a board holding `count` tiles: rows of three from
// (20, 20), 340 apart across and 260 down. Occupied places are not looked at.
std::pair<double, double> nextGridSlot(qsizetype count);

} // namespace corvanell
