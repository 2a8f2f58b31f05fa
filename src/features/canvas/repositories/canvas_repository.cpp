#include "features/canvas/repositories/canvas_repository.h"

namespace corvanell {

QCoro::Task<CanvasBoard> StoredCanvasRepository::getDefaultBoard() {
    if (!m_board) {
        m_board = m_store.loadObject(kBoardKey, &CanvasBoard::fromJson);
        if (!m_board) {
            CanvasBoard fresh;
            fresh.createdAt = m_clock.now();
            m_board = fresh;
        }
    }
    co_return CanvasBoard(*m_board);
}

QCoro::Task<bool> StoredCanvasRepository::updateBoard(CanvasBoard board) {
    QCoro::Task<bool> save = m_store.trySaveObject(kBoardKey, board, &CanvasBoard::toJson);
    const bool stored = co_await save;
    // Kept only once stored: the board in memory is the one a restart reads.
    if (stored) m_board = std::move(board);
    co_return stored;
}

} // namespace corvanell
