/*
 * Supplies the OpenRouter side of the shared chat-completions provider: headers, endpoints, the
 * mapping from short model ids to vendor-prefixed names, and the reading of the live model list.
 * wire() packs the endpoints, the current headers and two free functions into one value for a
 * request. The list reader filters by id prefix and converts prices through pricePer1k(), so
 * prices leave here per 1,000 tokens while the service states them per token.
 */
#include "shared/services/llm/openrouter_provider.h"

#include "shared/services/llm/llm_endpoints.h"
#include "shared/services/llm/llm_json.h"
#include "shared/services/llm/llm_log.h"

namespace corvanell {

namespace {

const AppLogger openrouterProviderLog(lcLlm, "OpenRouter");

// A price per token (a number, or a decimal text) as a price per 1,000 tokens.
double pricePer1k(const OrderedJson &pricing, const char *key) {
    const auto it = pricing.find(key);
    // A missing key, another JSON type and unreadable text all give 0, so a caller cannot tell an
    // unknown price from a free model.
    if (it == pricing.end()) return 0;
    if (it->is_number()) return it->get<double>() * 1000;
    if (it->is_string()) {
        bool ok = false;
        const double perToken = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        return ok ? perToken * 1000 : 0;
    }
    return 0;
}

} // namespace

OpenRouterProvider::OpenRouterProvider(QString apiKey, LlmHttpClient::Options httpOptions)
    : OpenAiCompatibleProvider(std::move(apiKey), httpOptions) {}

QList<AvailableModel> OpenRouterProvider::availableModels() const {
    return curatedModelsOf(QStringLiteral("OpenRouter"));
}

QString OpenRouterProvider::resolveModel(const std::optional<QString> &modelId) const {
    static const QHash<QString, QString> names{
        {QStringLiteral("gpt-5.4"), QStringLiteral("openai/gpt-5.4")},
        {QStringLiteral("gpt-4.1"), QStringLiteral("openai/gpt-4.1")},
        {QStringLiteral("gemini-3.1-pro"), QStringLiteral("google/gemini-3.1-pro")},
        {QStringLiteral("gemini-3.1-flash"), QStringLiteral("google/gemini-3.1-flash")},
        {QStringLiteral("deepseek-v3"), QStringLiteral("deepseek/deepseek-v3")},
        {QStringLiteral("mistral-large"), QStringLiteral("mistralai/mistral-large")},
        {QStringLiteral("llama-4-scout"), QStringLiteral("meta-llama/llama-4-scout")},
    };
    if (!modelId) return QStringLiteral("openai/gpt-5.4");
    // Ids outside the table get the same default as no id at all. The lookup is exact and
    // case-sensitive, and an already prefixed name such as "google/gemini-3.1-pro" is not a key,
    // so it also yields the default.
    return names.value(*modelId, QStringLiteral("openai/gpt-5.4"));
}

HttpHeaders OpenRouterProvider::headers() const {
    return {{"Authorization", "Bearer " + m_apiKey.toUtf8()},
            {"Content-Type", "application/json"},
            {"HTTP-Referer", openRouterReferer().toUtf8()},
            {"X-Title", "Corvanell AI"}};
}

OpenAiCompatibleProvider::Wire OpenRouterProvider::wire() const {
    const QString base = openRouterBaseUrl();
    return Wire{QStringLiteral("openrouter"),
                llmEndpoint(base, QStringLiteral("/api/v1/chat/completions")),
                llmEndpoint(base, QStringLiteral("/api/v1/models")),
                headers(),
                openrouterProviderLog,
                &openRouterFriendlyError,
                &openRouterModelsFromJson};
}

QString openRouterFriendlyError(const HttpResult &result) {
    return openAiStyleFriendlyError(result, QStringLiteral("OpenRouter"), openrouterProviderLog,
                                    QStringLiteral("Your OpenRouter account is out of credits. Top up at ") +
                                        QString::fromLatin1(kOpenRouterSite) + QStringLiteral(" before continuing."));
}

QList<AvailableModel> openRouterModelsFromJson(const std::optional<OrderedJson> &body) {
    static const char *const families[] = {"openai/gpt-", "google/gemini-", "deepseek/", "mistralai/mistral-",
                                           "meta-llama/llama-"};
    QList<AvailableModel> out;
    forEachListedModel(body, [&](const OrderedJson &element, const QString &id) {
        const auto name = jsonText(element, "name");
        // Used when the element has no context_length or a null one; a value of another non-number
        // type throws instead. This happens before the family test below, so it applies to models
        // that test would drop as well.
        qint64 contextWindow = 128000;
        if (const auto ctx = element.find("context_length"); ctx != element.end() && !ctx->is_null()) {
            if (!ctx->is_number()) throw std::runtime_error("TypeError: context_length is not a number");
            contextWindow = clampedInt64(ctx->get<double>());
        }
        double input = 0, output = 0;
        // Without a pricing object both prices stay 0 and the model is still listed.
        if (const auto pricing = element.find("pricing"); pricing != element.end() && pricing->is_object()) {
            input = pricePer1k(*pricing, "prompt");
            output = pricePer1k(*pricing, "completion");
        }
        const QString lower = id.toLower();
        bool curatedFamily = false;
        // The vendor prefix alone is not enough for some families: "openai/gpt-4.1" matches,
        // "openai/o3" does not, while anything under "deepseek/" does.
        for (const char *prefix : families) curatedFamily = curatedFamily || lower.startsWith(QLatin1String(prefix));
        if (!curatedFamily) return;
        // A missing or empty name shows the id instead, so an entry does not end up with a blank
        // label.
        out.append(AvailableModel{id, name && !name->isEmpty() ? *name : id, QStringLiteral("OpenRouter"),
                                  contextWindow, input, output, QString()});
    });
    return out;
}

} // namespace corvanell
