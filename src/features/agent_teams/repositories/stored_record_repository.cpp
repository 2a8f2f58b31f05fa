/*
 * Reads and parses the stored list at each call, so nothing is cached between calls.
 */
#include "features/agent_teams/repositories/stored_record_repository.h"

#include "features/agent_teams/repositories/stored_record_list.h"

namespace corvanell {

QCoro::Task<QList<QJsonObject>> StoredRecordRepository::getAll() { co_return readStoredRecordList(m_storage, m_key); }

} // namespace corvanell
