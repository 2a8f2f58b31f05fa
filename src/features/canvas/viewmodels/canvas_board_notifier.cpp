/*
 * Turns each board edit into a store-then-publish step. `change` applies an edit function to the
 * published items, hands the resulting board to the repository and reloads once it is stored, so
 * `build` reads back the board the repository now keeps. The single-step operations supply such
 * functions, while the quick start and the clearing run several in sequence. A coroutine that
 * needs the notifier after a wait first checks that it still exists.
 */
#include "features/canvas/viewmodels/canvas_board_notifier.h"

#include "features/canvas/repositories/canvas_repository.h"

#include <QPointer>

namespace corvanell {

const Provider<CanvasBoardNotifier> canvasBoardProvider{"canvasBoard", perUser, [](Ref &ref) {
    auto notifier = std::make_unique<CanvasBoardNotifier>(ref.watch(canvasRepositoryProvider), ref.read(clockProvider));
    notifier->refresh();
    return notifier;
}};

// Both are kept as plain references, so the repository and the clock must outlive the notifier.
CanvasBoardNotifier::CanvasBoardNotifier(CanvasRepository &repository, const Clock &clock, QObject *parent)
    : AsyncNotifier<CanvasBoard>(parent), m_repository(repository), m_clock(clock) {}

QCoro::Task<CanvasBoard> CanvasBoardNotifier::build() {
    co_return co_await m_repository.getDefaultBoard();
}

QCoro::Task<> CanvasBoardNotifier::change(Edit edit) {
    const CanvasBoard *current = state().value();
    if (!current) co_return;
    // Built as a separate value before the wait, because `current` points into the published
    // state, which may be replaced while the store is pending.
    const CanvasBoard next = current->withItems(edit(current->items));
    QPointer<CanvasBoardNotifier> self(this);
    QCoro::Task<bool> store = m_repository.updateBoard(next);
    const bool stored = co_await store;
    if (!self) co_return;
    if (!stored) {
        // The board stays as published.
        Q_EMIT saveRefused();
        co_return;
    }
    // Publishes the board just stored (the repository keeps it).
    co_await reload();
}

// The single-step operations are plain functions handing `change` its edit:
// a lambda made inside a co_await expression is destroyed twice by this
// compiler.
QCoro::Task<> CanvasBoardNotifier::addItem(CanvasItem item) {
    return change([item](const QList<CanvasItem> &items) {
        QList<CanvasItem> out = items;
        out.append(item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::removeItem(QString id) {
    return change([id](const QList<CanvasItem> &items) {
        QList<CanvasItem> out;
        for (const auto &item : items)
            if (item.id != id) out.append(item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::moveItem(QString id, double x, double y) {
    return change([id, x, y](const QList<CanvasItem> &items) {
        QList<CanvasItem> out;
        out.reserve(items.size());
        // Rebuilding in the same order keeps which tile is drawn above which; an unknown id still
        // saves an equal list.
        for (const auto &item : items) out.append(item.id == id ? item.movedTo(x, y) : item);
        return out;
    });
}

QCoro::Task<> CanvasBoardNotifier::addDashboardTile(DashboardTileType type) {
    const CanvasBoard *current = state().value();
    // With no board loaded the change does nothing.
    const std::pair<double, double> slot = nextGridSlot(current ? current->items.size() : 0);
    return addItem(CanvasItem::make(type, slot.first, slot.second, m_clock.now()));
}

QCoro::Task<> CanvasBoardNotifier::addAllDashboardTiles() {
    const QDateTime now = m_clock.now();
    const QList<CanvasItem> tiles{
        CanvasItem::make(DashboardTileType::agentStatus, 20, 20, now),
        CanvasItem::make(DashboardTileType::analytics, 340, 20, now),
        CanvasItem::make(DashboardTileType::integrations, 680, 20, now),
    };
    QPointer<CanvasBoardNotifier> self(this);
    // Each add must finish before the next starts, since an edit begins from the board last
    // published. A refused add does not stop the loop, so the remaining tiles are still tried.
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        QCoro::Task<> step = addItem(tiles[i]);
        co_await step;
        if (!self) co_return;
    }
}

QCoro::Task<> CanvasBoardNotifier::clearBoard() {
    const CanvasBoard *current = state().value();
    if (!current) co_return;
    // A copy, because each stored removal publishes a new board. Three tiles make three saves, and
    // a refused one leaves its tile while the loop goes on.
    const QList<CanvasItem> items = current->items;
    QPointer<CanvasBoardNotifier> self(this);
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCoro::Task<> step = removeItem(items[i].id);
        co_await step;
        if (!self) co_return;
    }
}

} // namespace corvanell
