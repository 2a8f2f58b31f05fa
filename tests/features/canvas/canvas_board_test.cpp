/*
 * Tests the canvas board from its stored form up to the screen that shows it. The board tests load
 * a CanvasBoardNotifier through loadedBoard(), change it with awaited calls and compare the tiles
 * in its state. Each test builds its own AppState on the fixture's home, and where a second one
 * follows inside a test, it reads what the first stored. The last three tests drive a
 * CanvasScreenModel, whose calls give nothing to await, so where an outcome takes time they spin
 * until the tile model or the message bar shows it.
 */
#include "core/navigation/message_bar.h"
#include "core/storage/stored_keys.h"
#include "features/canvas/repositories/canvas_repository.h"
#include "features/canvas/viewmodels/canvas_board_notifier.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/canvas/viewmodels/canvas_screen_model.h"

#include "../agents/app_state.h"
#include "support/log_capture.h"
#include "support/refused_writes.h"
#include "support/row_signal_recorder.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace canvas_board_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

using Place = std::tuple<double, double, double, double>;  // x, y, width, height

// The notifier must already hold a value: value() is dereferenced unchecked, so this belongs after
// a finished load.
QList<Place> places(const CanvasBoardNotifier &board) {
    QList<Place> out;
    for (const auto &item : board.state().value()->items) out << Place{item.x, item.y, item.width, item.height};
    return out;
}

// Awaiting the reload makes the caller start from a finished load. The reference is to a board
// held by `state`, so the AppState has to outlive it.
CanvasBoardNotifier &loadedBoard(AppState &state) {
    auto &board = state.read(canvasBoardProvider);
    await(board.reload());
    return board;
}

} // namespace

class CanvasBoardTest : public TempHomeTest {};

TEST_F(CanvasBoardTest, AFreshBoardIsEmptyAndTheQuickStartLaysOutThreeTiles) {
    AppState state;
    auto &board = loadedBoard(state);
    const CanvasBoard *fresh = board.state().value();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->id, "default");
    EXPECT_EQ(fresh->name, "Workspace");
    EXPECT_TRUE(fresh->items.isEmpty());
    // The time comes from the state's own clock, which is why it can be compared exactly.
    EXPECT_EQ(fresh->createdAt, state.clock->now());

    await(board.addAllDashboardTiles());
    // The quick start packs tiles by their real widths with a gap of 20: 20 + 300 + 20 = 340, then
    // 340 + 320 + 20 = 680. Tiles added singly use a fixed column step instead, so the two layouts
    // differ from the second tile on.
    EXPECT_EQ(places(board), (QList<Place>{{20, 20, 300, 250}, {340, 20, 320, 220}, {680, 20, 300, 200}}));
    const auto &items = board.state().value()->items;
    EXPECT_EQ(items[0].type, DashboardTileType::agentStatus);
    EXPECT_EQ(items[1].type, DashboardTileType::analytics);
    EXPECT_EQ(items[2].type, DashboardTileType::integrations);
    // The three tiles share one creation time, yet their ids must still differ, so an id cannot
    // rest on the time alone.
    EXPECT_EQ(items[0].createdAt, items[2].createdAt);
    EXPECT_EQ(items[0].createdBy, "system");
    EXPECT_NE(items[0].id, items[1].id);

    // The next tile takes the grid slot of the fourth.
    await(board.addDashboardTile(DashboardTileType::analytics));
    // Three tiles are present, so the new one has index 3: row 1, column 0, which is x 20 and y 20
    // + 260 = 280.
    EXPECT_EQ(std::get<0>(places(board)[3]), 20);
    EXPECT_EQ(std::get<1>(places(board)[3]), 280);
}

TEST_F(CanvasBoardTest, TilesFillRowsOfThreeByCountAlone) {
    AppState state;
    auto &board = loadedBoard(state);
    for (auto type : {DashboardTileType::agentStatus, DashboardTileType::analytics, DashboardTileType::integrations,
                      DashboardTileType::agentStatus})
        await(board.addDashboardTile(type));
    // Columns are 340 apart and rows 260 apart, whatever the tile's width: x is 20, 360, 700, and
    // the fourth tile wraps to y 280.
    EXPECT_EQ(places(board),
              (QList<Place>{{20, 20, 300, 250}, {360, 20, 320, 220}, {700, 20, 300, 200}, {20, 280, 300, 250}}));
}

TEST_F(CanvasBoardTest, RemovingTheFirstOfThreeThenAddingLandsOnTheThird) {
    AppState state;
    auto &board = loadedBoard(state);
    for (auto type : {DashboardTileType::agentStatus, DashboardTileType::analytics, DashboardTileType::integrations})
        await(board.addDashboardTile(type));
    const QString first = board.state().value()->items[0].id;
    await(board.removeItem(first));
    // Removal leaves the other tiles where they were; nothing moves up to fill the gap.
    EXPECT_EQ(places(board), (QList<Place>{{360, 20, 320, 220}, {700, 20, 300, 200}}));
    await(board.addDashboardTile(DashboardTileType::agentStatus));
    // Two tiles remain, so the new one takes index 2, x 20 + 2 * 340 = 700. The integrations tile
    // is already there: the slot depends on the count, not on which places are free.
    EXPECT_EQ(places(board).last(), (Place{700, 20, 300, 250}));
}

TEST_F(CanvasBoardTest, MoveKeepsEverythingButThePlace) {
    AppState state;
    auto &board = loadedBoard(state);
    await(board.addAllDashboardTiles());
    const auto before = board.state().value()->items;
    await(board.moveItem(before[1].id, -40.5, 900));
    const auto after = board.state().value()->items;
    ASSERT_EQ(after.size(), 3);
    // The neighbours are compared as whole items, so a change to any compared field of theirs
    // would show here.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[1].id, before[1].id);
    EXPECT_EQ(after[1].type, before[1].type);
    EXPECT_EQ(after[1].createdAt, before[1].createdAt);
    EXPECT_EQ(after[1].x, -40.5);  // past the left edge: negative, cut off where drawn
    EXPECT_EQ(after[1].y, 900);
    EXPECT_EQ(after[1].width, 320);

    // An unknown id changes nothing, but a board is still stored and published.
    int published = 0;
    // Connected only after the earlier changes, so the counter sees just the two calls below, one
    // publication for each.
    QObject::connect(&board, &AsyncNotifierBase::stateChanged, [&] { ++published; });
    await(board.removeItem("no-such-tile"));
    await(board.moveItem("no-such-tile", 1, 1));
    EXPECT_EQ(board.state().value()->items, after);
    EXPECT_EQ(published, 2);
}

TEST_F(CanvasBoardTest, ClearRemovesEveryTileAndOnAnEmptyBoardChangesNothing) {
    AppState state;
    auto &board = loadedBoard(state);
    await(board.clearBoard());
    EXPECT_TRUE(board.state().value()->items.isEmpty());
    await(board.addAllDashboardTiles());
    await(board.clearBoard());
    EXPECT_TRUE(board.state().value()->items.isEmpty());
}

TEST_F(CanvasBoardTest, ARestartKeepsTheBoard) {
    QList<CanvasItem> kept;
    {
        AppState state;
        auto &board = loadedBoard(state);
        await(board.addAllDashboardTiles());
        // The move comes before the removal, so index 2 still means the third tile. Two tiles are
        // left to survive the restart.
        await(board.moveItem(board.state().value()->items[0].id, 512, 64));
        await(board.removeItem(board.state().value()->items[2].id));
        // Copied out before the block ends, because the first AppState is gone by the time the
        // second one loads the board.
        kept = board.state().value()->items;
    }
    AppState restarted;
    auto &board = loadedBoard(restarted);
    EXPECT_EQ(board.state().value()->items, kept);
    EXPECT_EQ(std::get<0>(places(board)[0]), 512);
    // The board belongs to the user: a switch to another user wipes it.
    EXPECT_EQ(declaredKeyScope(StoredCanvasRepository::kBoardKey), Scope::user);
    EXPECT_TRUE(declaredUserKeys().contains(StoredCanvasRepository::kBoardKey));
}

TEST_F(CanvasBoardTest, AStoredTileThatCannotBeReadCostsOnlyItself) {
    {
        AppState state;
        // Only the first record survives. The second has text for x, the third an unknown type,
        // the fourth no id, and the fifth repeats the id "a", where the earlier record wins.
        await(state.preferences().setString(
            StoredCanvasRepository::kBoardKey,
            R"({"id":"default","name":"Workspace","createdAt":0,"items":[
                {"type":"analytics","id":"a","createdBy":"system","createdAt":0,"x":10,"y":20,"width":5,"height":5},
                {"type":"analytics","id":"b","x":"far","y":0},
                {"type":"teapot","id":"c","x":0,"y":0},
                {"type":"agentStatus","x":0,"y":0},
                {"type":"agentStatus","id":"a","x":99,"y":99}]})"));
    }
    LogCapture logs;
    // A new AppState, so that the board is loaded from the stored text rather than from anything
    // the first one held.
    AppState state;
    auto &board = loadedBoard(state);
    // The size comes from the kind, never from the stored record.
    EXPECT_EQ(places(board), (QList<Place>{{10, 20, 320, 220}}));
}

TEST_F(CanvasBoardTest, ScreenModelShowsTheTilesAndTheirLiveDataOnAnEmptyAccount) {
    AppState state;
    CanvasScreenModel screen(state.container);
    await(state.read(canvasBoardProvider).reload());
    EXPECT_EQ(screen.status(), "ready");
    const CanvasTileModel &tiles = *screen.tileModel();
    EXPECT_TRUE(tiles.isEmpty());
    screen.quickStart();
    // Checked without waiting: after quickStart() returns, the tile model already has its rows.
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles.get(1).value("type"), "analytics");
    EXPECT_EQ(tiles.at(1).x, 340);
    screen.moveTile(tiles.at(1).id, qQNaN(), 5);  // refused
    EXPECT_EQ(tiles.at(1).x, 340);
    // An unknown type name adds no tile; the count stays at three.
    screen.addTile("nonsense");
    EXPECT_EQ(tiles.size(), 3);

    await(state.read(agentListProvider).reload());
    EXPECT_EQ(screen.agentCountText(), "0 agents");
    EXPECT_TRUE(screen.agentRows()->isEmpty());
    EXPECT_EQ(screen.messagesText(), "0");
    EXPECT_EQ(screen.costText(), "$0.00");
    EXPECT_EQ(screen.minutesText(), "0");
    QList<qint64> perDay;
    for (const auto &v : screen.messagesPerDay()) perDay << v.toLongLong();
    // An empty account still gives seven entries, all zero, rather than an empty list.
    EXPECT_EQ(perDay, (QList<qint64>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(screen.integrationCountText(), "0 connected");

    // The agent tile follows the roster.
    int agentsChanged = 0;
    QObject::connect(&screen, &CanvasScreenModel::agentsChanged, [&] { ++agentsChanged; });
    await(state.read(agentListProvider).createAgent("Nova"));
    // At least one signal is asked for, not exactly one, since only the final text and rows matter
    // here.
    EXPECT_GE(agentsChanged, 1);
    EXPECT_EQ(screen.agentCountText(), "1 agents");
    ASSERT_EQ(screen.agentRows()->size(), 1);
    EXPECT_EQ(screen.agentRows()->at(0).value("name"), "Nova");
}

TEST_F(CanvasBoardTest, ATileTheStoreRefusesIsNeitherShownNorKept) {
    AppState state;
    CanvasScreenModel screen(state.container);
    auto &board = loadedBoard(state);
    auto &messages = state.read(messageBarProvider);
    screen.addTile("analytics");
    ASSERT_TRUE(spinUntil([&] { return screen.tileModel()->size() == 1; }));
    const QList<Place> before = places(board);
    // Refusal is set for the board's key only after the first tile is stored, so there is a good
    // board to fall back to.
    ASSERT_TRUE(refuseWrites(state.preferences().filePath(), StoredCanvasRepository::kBoardKey));

    screen.addTile("integrations");
    // The message marks the end of the failed attempt; checking the tile count earlier could pass
    // before anything had happened.
    ASSERT_TRUE(spinUntil([&] { return messages.lastMessage() == QStringLiteral("Canvas change not saved."); }));
    EXPECT_EQ(screen.tileModel()->size(), 1);
    // The repository did not keep it either: a reload shows the stored board.
    await(board.reload());
    EXPECT_EQ(places(board), before);

    // Once writes are allowed again the same call succeeds, so a refused write leaves the board
    // usable.
    ASSERT_TRUE(allowWrites(state.preferences().filePath()));
    screen.addTile("integrations");
    ASSERT_TRUE(spinUntil([&] { return screen.tileModel()->size() == 2; }));
}

TEST_F(CanvasBoardTest, TheScreenSignalsOnlyTheTileOrAgentThatChanged) {
    AppState state;
    CanvasScreenModel screen(state.container);
    await(state.read(canvasBoardProvider).reload());
    screen.quickStart();
    await(state.read(agentListProvider).reload());
    await(state.read(agentListProvider).createAgent("Nova"));
    // Everything has to settle before the recorders are attached, or signals from the setup would
    // be counted as changes.
    ASSERT_TRUE(spinUntil([&] { return screen.tileModel()->size() == 3 && screen.agentRows()->size() == 1; }));
    RowSignalRecorder tiles(*screen.tileModel());
    RowSignalRecorder agents(*screen.agentRows());

    // A dragged tile: its place alone.
    screen.moveTile(screen.tileModel()->at(1).id, 400, 60);
    ASSERT_TRUE(spinUntil([&] { return screen.tileModel()->at(1).x == 400; }));
    // The row is changed in place and only the two position roles are named; a model reset or a
    // wider change would fail.
    EXPECT_EQ(tiles.take(), QStringList{"change 1 tileX,tileY"});
    EXPECT_EQ(agents.take(), QStringList());

    // A new agent: its row alone.
    await(state.read(agentListProvider).createAgent("Orion"));
    ASSERT_TRUE(spinUntil([&] { return screen.agentRows()->size() == 2; }));
    // The place of the new agent in the list is not assumed; the expected signal is built from the
    // row where it turned up, such as "insert 0-0" for row 0.
    const int orion = screen.agentRows()->at(0).value("name") == "Orion" ? 0 : 1;
    EXPECT_EQ(agents.take(), QStringList{QStringLiteral("insert %1-%1").arg(orion)});
    EXPECT_EQ(tiles.take(), QStringList());

    // A removed tile: its row alone.
    screen.removeTile(screen.tileModel()->at(0).id);
    ASSERT_TRUE(spinUntil([&] { return screen.tileModel()->size() == 2; }));
    EXPECT_EQ(tiles.take(), QStringList{"remove 0-0"});
}

} // namespace canvas_board_test
