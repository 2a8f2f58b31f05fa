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

QCoro::Task<CanvasBoard> StoredCanvasRepository::updateBoard(CanvasBoard board) {
    m_board = board;
    co_await m_store.saveObject(kBoardKey, board, &CanvasBoard::toJson);
    co_return board;
}

} // namespace corvanell
