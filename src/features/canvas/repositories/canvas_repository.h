#pragma once

#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/storage/stored_keys.h"
#include "core/utils/clock.h"
#include "features/canvas/models/canvas_board.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The store of the tile board.
class CanvasRepository {
public:
    virtual ~CanvasRepository() = default;
    virtual QCoro::Task<CanvasBoard> getDefaultBoard() = 0;
    // Replaces the stored board; false when the store refused the write (the
    // board then stays as it was).
    virtual QCoro::Task<bool> updateBoard(CanvasBoard board) = 0;
};

// Keeps the user's board in memory after its first read and writes it whole
// to the preferences store on every change, so the board survives a restart.
// A user without a stored board starts with an empty one made now.
class StoredCanvasRepository final : public CanvasRepository {
public:
    static inline const QString kBoardKey = declareUserKey(QStringLiteral("canvas.board.v1"));

    StoredCanvasRepository(JsonStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

    QCoro::Task<CanvasBoard> getDefaultBoard() override;
    QCoro::Task<bool> updateBoard(CanvasBoard board) override;

private:
    JsonStore &m_store;
    const Clock &m_clock;
    std::optional<CanvasBoard> m_board;
};

inline const Provider<CanvasRepository> canvasRepositoryProvider{
    "canvasRepository", perUser, [](Ref &ref) -> std::unique_ptr<CanvasRepository> {
        return std::make_unique<StoredCanvasRepository>(ref.read(jsonStoreProvider), ref.read(clockProvider));
    }};

} // namespace corvanell
