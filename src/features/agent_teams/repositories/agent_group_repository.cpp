/*
 * Reads the agent groups straight from storage; a missing list gives none, unreadable text throws.
 */
#include "features/agent_teams/repositories/agent_group_repository.h"

#include "features/agent_teams/repositories/stored_record_list.h"

namespace corvanell {

QCoro::Task<QList<QJsonObject>> AgentGroupRepository::getAll() { co_return readStoredRecordList(m_storage, kStorageKey); }

} // namespace corvanell
