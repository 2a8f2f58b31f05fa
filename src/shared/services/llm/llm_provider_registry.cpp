/*
 * Turns the stored keys into a list of providers and decides from it which one serves a model and
 * which models the picker offers. Data flows one way: the settings build the registry, the
 * registry feeds the router, and the router feeds the service for one model id. Each step watches
 * the one before it, so a changed key rebuilds the whole chain. With no key the chain ends in the
 * mock service and the curated list.
 */
#include "shared/services/llm/llm_provider_registry.h"

#include "core/utils/clock.h"
#include "shared/services/llm/claude_provider.h"
#include "shared/services/llm/fallback_llm_service.h"
#include "shared/services/llm/mock_llm_service.h"
#include "shared/services/llm/openai_provider.h"
#include "shared/services/llm/openrouter_provider.h"

#include <QSet>

namespace corvanell {

namespace {

struct ProviderNames {
    const char *id;
    const char *name;
    const char *label;
};
// `name` has to equal the `provider` text of the models, because the picker filter and the orphan
// check compare the two. A provider missing here would fall back to its bare id as name.
constexpr ProviderNames kProviderNames[] = {
    {"anthropic", "Anthropic", "Anthropic (Claude)"},
    {"openai", "OpenAI", "OpenAI"},
    {"openrouter", "OpenRouter", "OpenRouter"},
};

} // namespace

QString providerNameForId(const QString &providerId) {
    for (const auto &n : kProviderNames)
        if (providerId == QLatin1String(n.id)) return QString::fromLatin1(n.name);
    return providerId;
}

QString providerLabelForId(const QString &providerId) {
    for (const auto &n : kProviderNames)
        if (providerId == QLatin1String(n.id)) return QString::fromLatin1(n.label);
    return providerId;
}

// Matches the name exactly, case included: "OpenAI" gives "openai", while "openai" gives nothing.
std::optional<QString> providerIdForName(const QString &providerName) {
    for (const auto &n : kProviderNames)
        if (providerName == QLatin1String(n.name)) return QString::fromLatin1(n.id);
    return std::nullopt;
}

// The checks run in a fixed order, so the order of the stored keys has no effect on which provider
// comes first and thereby becomes the default. Each `hasProviderKey` test also guards the
// dereference of `getKey` after it.
LlmProviderRegistry LlmProviderRegistry::fromSettings(const LlmSettings &settings) {
    QList<std::shared_ptr<LlmProvider>> providers;
    if (settings.hasProviderKey(QStringLiteral("anthropic")))
        providers.append(std::make_shared<ClaudeProvider>(*settings.getKey(QStringLiteral("anthropic"))));
    if (settings.hasProviderKey(QStringLiteral("openai")))
        providers.append(std::make_shared<OpenAIProvider>(*settings.getKey(QStringLiteral("openai"))));
    if (settings.hasProviderKey(QStringLiteral("openrouter")))
        providers.append(std::make_shared<OpenRouterProvider>(*settings.getKey(QStringLiteral("openrouter"))));
    return LlmProviderRegistry(std::move(providers));
}

std::shared_ptr<LlmProvider> LlmProviderRegistry::byId(const QString &providerId) const {
    for (const auto &p : m_providers)
        if (p->id() == providerId) return p;
    return nullptr;
}

// Looks only at the providers' curated lists, so no network call is made. With keys for "openai"
// and "openrouter", a model that only the second lists goes to "openrouter", and a model neither
// lists goes to "openai", the front of the list.
std::shared_ptr<LlmProvider> ManualModelRouter::resolve(const std::optional<QString> &modelId) const {
    const auto &providers = m_registry.providers();
    if (providers.isEmpty()) return nullptr;
    if (modelId && !modelId->isEmpty()) {
        for (const auto &p : providers)
            for (const auto &m : p->availableModels())
                if (m.id == *modelId) return p;
    }
    return providers.front();
}

std::optional<OrphanProviderInfo> orphanProviderDescription(const QString &modelId,
                                                             const LlmProviderRegistry &registry) {
    // With no provider there is no front entry to name as the fallback further down.
    if (registry.providers().isEmpty()) return std::nullopt;
    const AvailableModel *entry = nullptr;
    for (const auto &m : curatedModels())
        if (m.id == modelId) entry = &m;
    if (!entry) return std::nullopt;
    const auto id = providerIdForName(entry->provider);
    // A provider name outside the table counts as no orphan, since its id can't be checked against
    // the registry.
    if (!id || registry.has(*id)) return std::nullopt;
    return OrphanProviderInfo{entry->provider, providerLabelForId(registry.providers().front()->id())};
}

// Tries three sources in turn: the full curated list when no provider is configured, then the
// cached models of the configured providers, then those providers' own curated lists.
QList<AvailableModel> pickerModelsFor(const LlmProviderRegistry &registry,
                                      const std::optional<CatalogueSnapshot> &cached) {
    if (registry.providers().isEmpty()) return curatedModels();
    if (cached && !cached->models.isEmpty()) {
        QSet<QString> names;
        for (const auto &p : registry.providers()) names.insert(providerNameForId(p->id()));
        QList<AvailableModel> kept;
        for (const auto &m : cached->models)
            if (names.contains(m.provider)) kept.append(m);
        // A cache holding only models of providers without a key leaves nothing here, and the
        // curated lists below keep the picker from being empty for that reason.
        if (!kept.isEmpty()) return kept;
    }
    QList<AvailableModel> out;
    for (const auto &p : registry.providers()) out.append(p->availableModels());
    return out;
}

const Provider<LlmProviderRegistry> llmProviderRegistryProvider{"llmProviderRegistry", perUser, [](Ref &ref) {
    return std::make_unique<LlmProviderRegistry>(LlmProviderRegistry::fromSettings(ref.watch(llmSettingsProvider)));
}};

const Provider<ModelRouter> modelRouterProvider{"modelRouter", perUser, [](Ref &ref) -> std::unique_ptr<ModelRouter> {
    return std::make_unique<ManualModelRouter>(ref.watch(llmProviderRegistryProvider));
}};

// The model id is the family's key, so "" stands for no model and is turned into an absent id for
// the router.
const Family<LlmService, QString> resolvedLlmServiceProvider{
    "resolvedLlmService", perUser, [](Ref &ref, const QString &modelId) -> std::unique_ptr<LlmService> {
        Clock &clock = ref.read(clockProvider);
        auto provider = ref.watch(modelRouterProvider)
                            .resolve(modelId.isEmpty() ? std::nullopt : std::optional<QString>(modelId));
        // The router returns null only for an empty registry, so an unknown model id never ends up
        // at the mock while a key exists.
        if (!provider) return std::make_unique<MockLlmService>(clock);
        return std::make_unique<FallbackLlmService>(std::move(provider), clock);
    }};

const Provider<QList<AvailableModel>> agentPickerModelsProvider{"agentPickerModels", perUser, [](Ref &ref) {
    const auto &registry = ref.watch(llmProviderRegistryProvider);
    const auto &refresher = ref.watch(modelCatalogueRefresherProvider);
    return std::make_unique<QList<AvailableModel>>(pickerModelsFor(registry, refresher.load()));
}};

} // namespace corvanell
