#pragma once

#include "features/memory/services/user_model_service.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;

// The turns a user-model refresh sends: every agent of the list as loaded
// (none while it loads), its conversation read through the chat repository;
// the user's and the agents' messages that are not typing placeholders and
// not blank, stamped in UTC with milliseconds so that their texts sort as
// their times do; the 30 newest, newest first.
QCoro::Task<QList<RefreshTurn>> collectRefreshTurns(Container &container);

struct UserModelRefreshResult {
    RefreshOutcome outcome;
    int turnsSent = 0;
};

// The memory screen's refresh: collects the recent turns and asks the backend
// to refresh the model from them; with the backend unavailable, its answer
// without reading anything.
QCoro::Task<UserModelRefreshResult> refreshUserModel(Container &container);

} // namespace corvanell
