#include "features/canvas/viewmodels/canvas_board_notifier.h"

#include "features/canvas/repositories/canvas_repository.h"

#include <QPointer>

namespace corvanell {

const Provider<CanvasBoardNotifier> canvasBoardProvider{"canvasBoard", perUser, [](Ref &ref) {
    auto notifier = std::make_unique<CanvasBoardNotifier>(ref.watch(canvasRepositoryProvider), ref.read(clockProvider));
    notifier->refresh();
    return notifier;
}};

CanvasBoardNotifier::CanvasBoardNotifier(CanvasRepository &repository, const Clock &clock, QObject *parent)
    : AsyncNotifier<CanvasBoard>(parent), m_repository(repository), m_clock(clock) {}

QCoro::Task<CanvasBoard> CanvasBoardNotifier::build() {
    co_return co_await m_repository.getDefaultBoard();
}

QCoro::Task<> CanvasBoardNotifier::change(Edit edit) {
    const CanvasBoard *current = state().value();
    if (!current) co_return;
    const CanvasBoard next = current->withItems(edit(current->items));
    QPointer<CanvasBoardNotifier> self(this);
    co_await m_repository.updateBoard(next);
    if (!self) co_return;
    // Publishes the board just stored (the repository keeps it).
    co_await reload();
}

QCoro::Task<> CanvasBoardNotifier::addItem(CanvasItem item) {
    co_await change([item](const QList<CanvasItem> &items) {
        QList<CanvasItem> out = items;
        out.append(item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::removeItem(QString id) {
    co_await change([id](const QList<CanvasItem> &items) {
        QList<CanvasItem> out;
        for (const auto &item : items)
            if (item.id != id) out.append(item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::moveItem(QString id, double x, double y) {
    co_await change([id, x, y](const QList<CanvasItem> &items) {
        QList<CanvasItem> out;
        out.reserve(items.size());
        for (const auto &item : items) out.append(item.id == id ? item.movedTo(x, y) : item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::addDashboardTile(DashboardTileType type) {
    const CanvasBoard *current = state().value();
    if (!current) co_return;
    const auto [x, y] = nextGridSlot(current->items.size());
    co_await addItem(CanvasItem::make(type, x, y, m_clock.now()));
}

QCoro::Task<> CanvasBoardNotifier::addAllDashboardTiles() {
    const QDateTime now = m_clock.now();
    const CanvasItem tiles[] = {
        CanvasItem::make(DashboardTileType::agentStatus, 20, 20, now),
        CanvasItem::make(DashboardTileType::analytics, 340, 20, now),
        CanvasItem::make(DashboardTileType::integrations, 680, 20, now),
    };
    QPointer<CanvasBoardNotifier> self(this);
    for (const auto &tile : tiles) {
        co_await addItem(tile);
        if (!self) co_return;
    }
}

QCoro::Task<> CanvasBoardNotifier::clearBoard() {
    const CanvasBoard *current = state().value();
    if (!current) co_return;
    const QList<CanvasItem> items = current->items;
    QPointer<CanvasBoardNotifier> self(this);
    for (const auto &item : items) {
        co_await removeItem(item.id);
        if (!self) co_return;
    }
}

} // namespace corvanell
