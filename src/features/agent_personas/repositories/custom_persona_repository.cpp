/*
 * Builds the storage for custom personas in two layers and hands it out through per-user
 * providers. The local layer turns personas into JSON records and gives each new one its id; the
 * cloud layer describes the same records to the generic sync. The repository provider joins the
 * two with a list of unfinished deletes, and callers see just the plain repository interface.
 */
#include "features/agent_personas/repositories/custom_persona_repository.h"

#include "features/agent_personas/agent_personas_log.h"

#include <QUuid>

namespace corvanell {

namespace {
// The custom personas deleted here whose delete has not reached the cloud yet.
const QString kPendingPersonaDeletesKey =
    declareUserKey(QStringLiteral("repo.custom_agent_personas.pending_deletes.v1"));
} // namespace

// Built on first call, so it can be used from other files without depending on the order of static
// initialisation.
const AppLogger &personaSyncLogger() {
    static const AppLogger log(lcAgentPersonas, "PersonaSync");
    return log;
}

std::unique_ptr<LocalCustomPersonaRepository> makeLocalCustomPersonaRepository(JsonStore &store) {
    return std::make_unique<LocalCustomPersonaRepository>(
        store, LocalRecordKind<AgentPersona>{
                   kCustomPersonasStorageKey,
                   &AgentPersona::fromJson,
                   [](const AgentPersona &p) { return p.toJson(); },
                   [](const AgentPersona &p) {
                       // Whatever id was passed in, the store gives a fresh one.
                       AgentPersona stored = p;
                       // An incoming id such as the builder's "pending" is replaced by the prefix
                       // and a 36-character UUID, so two creates of one draft give two records.
                       stored.id = kCustomPersonaIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
                       return stored;
                   }});
}

// The braces fill the record description by position, so the order of the entries matters.
CustomPersonaCloudSync::CustomPersonaCloudSync(std::shared_ptr<SupabaseAuthService> auth)
    : CloudRecordSync(std::move(auth),
                      {QStringLiteral("custom_personas"), QStringLiteral("persona"), QStringLiteral("display_name"),
                       [](const AgentPersona &p) { return p.id; },
                       [](const AgentPersona &p) { return p.displayName; }, &AgentPersona::fromJson,
                       [](const AgentPersona &p) { return p.toJson(); }},
                      personaSyncLogger()) {}

// Watching the session service rebuilds the sync when that service changes, so it doesn't keep
// working with an old session.
const Provider<CustomPersonaCloudSync> customPersonaCloudSyncProvider{"customPersonaCloudSync", perUser, [](Ref &ref) {
    ref.watch(supabaseAuthProvider);
    return std::make_unique<CustomPersonaCloudSync>(ref.container().hold(supabaseAuthProvider));
}};

const Provider<CustomPersonaRepository> customPersonaRepositoryProvider{
    "customPersonaRepository", perUser, [](Ref &ref) -> std::unique_ptr<CustomPersonaRepository> {
        auto local = makeLocalCustomPersonaRepository(ref.read(jsonStoreProvider));
        ref.read(customPersonaCloudSyncProvider);
        return std::make_unique<CloudSyncingCustomPersonaRepository>(
            std::move(local), ref.container().hold(customPersonaCloudSyncProvider), personaSyncLogger(),
            QStringLiteral("custom personas"),
            std::make_shared<PendingCloudDeletes>(ref.read(localStorageProvider), kPendingPersonaDeletesKey));
    }};

} // namespace corvanell
