#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/ordered_json.h"
#include "shared/services/llm/curated_models.h"
#include "shared/services/llm/llm_provider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>

namespace corvanell {

// The merged model catalogue as it was fetched.
struct CatalogueSnapshot {
    QList<AvailableModel> models;
    QDateTime fetchedAt;  // local time

    // {"fetched_at": local ISO-8601 text, "models": [{"id", "display_name",
    // "provider", "context_window", "cost_per_1k_input", "cost_per_1k_output",
    // "tagline"}]}.
    OrderedJson toJson() const;
    // Lenient: missing or null fields take defaults, elements without a
    // non-empty text id are skipped, an unparsable date reads as the epoch.
    // Throws when a field has another JSON type than its own.
    static CatalogueSnapshot fromJson(const QJsonObject &json);
    bool operator==(const CatalogueSnapshot &) const = default;
};

// The live lists merged with the curated ones: live entries first (first
// occurrence of an id wins; curated ids take the curated name, context window
// and prices where the live entry has none, and always the curated tagline),
// then every curated entry that did not come back.
QList<AvailableModel> mergeWithCurated(const QList<AvailableModel> &live);

// Fetches the providers' live model lists and caches the merged catalogue
// under "llm.cached_catalogue.v1".
class ModelCatalogueRefresher {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("llm.cached_catalogue.v1"));

    ModelCatalogueRefresher(LocalStorageService &storage, Clock &clock) : m_storage(storage), m_clock(clock) {}

    // The stored snapshot; absent when there is none or it cannot be read.
    std::optional<CatalogueSnapshot> load() const;
    // The merged list of every provider's live models (stored too); the
    // curated list, storing nothing, when no provider is given.
    QCoro::Task<QList<AvailableModel>> refreshNow(QList<std::shared_ptr<LlmProvider>> providers);

private:
    LocalStorageService &m_storage;
    Clock &m_clock;
};

extern const Provider<ModelCatalogueRefresher> modelCatalogueRefresherProvider;

} // namespace corvanell
