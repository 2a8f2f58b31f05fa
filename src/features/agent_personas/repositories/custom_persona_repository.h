#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "features/agent_personas/models/agent_persona.h"
#include "shared/records/custom_record_store.h"

namespace corvanell {

// The personas the user made, kept under "repo.custom_agent_personas.v1"
// and mirrored to the user's rows of "custom_personas" (tag "PersonaSync").
using CustomPersonaRepository = CustomRecordRepository<AgentPersona>;
using LocalCustomPersonaRepository = LocalCustomRecordRepository<AgentPersona>;
using CloudSyncingCustomPersonaRepository = CloudSyncingCustomRecordRepository<AgentPersona>;

inline const QString kCustomPersonasStorageKey = declareUserKey(QStringLiteral("repo.custom_agent_personas.v1"));

const AppLogger &personaSyncLogger();

std::unique_ptr<LocalCustomPersonaRepository> makeLocalCustomPersonaRepository(JsonStore &store);

// The signed-in user's personas in the hosted table; rebuilt with the session service.
class CustomPersonaCloudSync : public CloudRecordSync<AgentPersona> {
public:
    explicit CustomPersonaCloudSync(std::shared_ptr<SupabaseAuthService> auth);
};

extern const Provider<CustomPersonaCloudSync> customPersonaCloudSyncProvider;
extern const Provider<CustomPersonaRepository> customPersonaRepositoryProvider;

} // namespace corvanell
