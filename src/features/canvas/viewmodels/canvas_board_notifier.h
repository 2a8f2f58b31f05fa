#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/canvas/models/canvas_board.h"
#include "shared/models/async_notifier.h"

#include <functional>

namespace corvanell {

class CanvasRepository;

// The board as an asynchronous value, and every change to it. Each operation
// reads the board as last published, builds the new item list, stores the
// new board and then publishes it; while no board is loaded (still loading,
// or failed) it does nothing. A change the store refuses leaves the board as
// it was and signals `saveRefused`. None throws.
class CanvasBoardNotifier : public AsyncNotifier<CanvasBoard> {
    Q_OBJECT
public:
    CanvasBoardNotifier(CanvasRepository &repository, const Clock &clock, QObject *parent = nullptr);

    QCoro::Task<> addItem(CanvasItem item);
    // Drops every item with that id; an unknown id stores an equal board.
    QCoro::Task<> removeItem(QString id);
    // The item keeps its place in the list, its kind, id and size.
    QCoro::Task<> moveItem(QString id, double x, double y);
    // A tile of the kind at the next grid slot.
    QCoro::Task<> addDashboardTile(DashboardTileType type);
    // The quick start: one tile of each kind in a row at (20, 20), (340, 20)
    // and (680, 20), each add awaited.
    QCoro::Task<> addAllDashboardTiles();
    // Removes the tiles in list order, each removal awaited.
    QCoro::Task<> clearBoard();

Q_SIGNALS:
    void saveRefused();

protected:
    QCoro::Task<CanvasBoard> build() override;

private:
    using Edit = std::function<QList<CanvasItem>(const QList<CanvasItem> &)>;
    QCoro::Task<> change(Edit edit);

    CanvasRepository &m_repository;
    const Clock &m_clock;
};

// One board per user: dropped with the user's other data when another user
// signs in.
extern const Provider<CanvasBoardNotifier> canvasBoardProvider;

} // namespace corvanell
