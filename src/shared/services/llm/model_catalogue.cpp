/*
 * Keeps a list of available models by fetching it from the providers, filling gaps from the
 * curated list and storing the result as JSON text. A refresh asks the providers in turn, merges
 * what came back, then writes a snapshot with the current time; a later load parses that text
 * back. Failures to fetch, store or read are logged rather than passed on, so a caller gets a
 * usable list or, from a load, no snapshot. Reading a snapshot is strict about field types but
 * tolerant of missing fields.
 */
#include "shared/services/llm/model_catalogue.h"

#include "core/utils/iso_date.h"
#include "core/utils/logger.h"
#include "shared/services/llm/llm_log.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <stdexcept>

namespace corvanell {

namespace {

const AppLogger modelCatalogueLog(lcLlm, "CatalogueRefresher");

// The member's value when it has the expected type; absent when missing or
// null; throws for any other type.
std::optional<QJsonValue> field(const QJsonObject &json, const char *key, QJsonValue::Type type) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (v.type() != type)
        throw std::invalid_argument(std::string("cached catalogue: wrong type for \"") + key + "\"");
    return v;
}

// The fallback covers a missing or null member; text of another type throws through field(). An
// empty string that is present is returned as it is.
QString textOr(const QJsonObject &json, const char *key, const QString &fallback) {
    const auto v = field(json, key, QJsonValue::String);
    return v ? v->toString() : fallback;
}

// Zero stands for a missing number, which fits the merge below, where a zero window or price
// counts as not given.
double numberOr(const QJsonObject &json, const char *key) {
    const auto v = field(json, key, QJsonValue::Double);
    return v ? v->toDouble() : 0.0;
}

} // namespace

// The member names must stay in step with those fromJson() reads, since stored snapshots are read
// back by name.
OrderedJson CatalogueSnapshot::toJson() const {
    OrderedJson list = OrderedJson::array();
    for (const auto &m : models) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = m.id.toStdString();
        entry["display_name"] = m.displayName.toStdString();
        entry["provider"] = m.provider.toStdString();
        entry["context_window"] = m.contextWindow;
        entry["cost_per_1k_input"] = m.costPer1kInput;
        entry["cost_per_1k_output"] = m.costPer1kOutput;
        entry["tagline"] = m.tagline.toStdString();
        list.push_back(std::move(entry));
    }
    OrderedJson json = OrderedJson::object();
    json["fetched_at"] = isoLocal(fetchedAt).toStdString();
    json["models"] = std::move(list);
    return json;
}

CatalogueSnapshot CatalogueSnapshot::fromJson(const QJsonObject &json) {
    CatalogueSnapshot snapshot;
    // Set first, so that a missing or unreadable date leaves a valid time that looks very old.
    snapshot.fetchedAt = QDateTime::fromMSecsSinceEpoch(0);
    const QJsonValue fetched = json.value(QLatin1String("fetched_at"));
    if (fetched.isString())
        if (const auto t = parseIsoDateTime(fetched.toString())) snapshot.fetchedAt = t->toLocalTime();
    const QJsonValue models = json.value(QLatin1String("models"));
    if (!models.isArray()) return snapshot;
    for (const auto &element : models.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject m = element.toObject();
        const QJsonValue id = m.value(QLatin1String("id"));
        // A bad id costs just this element, whereas a wrong type in a later field, such as
        // "context_window": "128000" as text, throws and gives up the whole snapshot.
        if (!id.isString() || id.toString().isEmpty()) continue;
        AvailableModel model;
        model.id = id.toString();
        model.displayName = textOr(m, "display_name", model.id);
        model.provider = textOr(m, "provider", QString());
        // JSON numbers arrive as doubles; the cast drops any fraction.
        model.contextWindow = static_cast<qint64>(numberOr(m, "context_window"));
        model.costPer1kInput = numberOr(m, "cost_per_1k_input");
        model.costPer1kOutput = numberOr(m, "cost_per_1k_output");
        model.tagline = textOr(m, "tagline", QString());
        snapshot.models.append(std::move(model));
    }
    return snapshot;
}

// With live ids a, b, a and curated ids b, c the result is a, b, c: the second a is dropped, b is
// completed from its curated entry and c is added at the end. An empty live list yields the
// curated entries.
QList<AvailableModel> mergeWithCurated(const QList<AvailableModel> &live) {
    // The map points at curated entries instead of copying them, so the curated list must stay in
    // place until the merge is done.
    QHash<QString, const AvailableModel *> curated;
    for (const auto &m : curatedModels()) curated.insert(m.id, &m);
    QSet<QString> seen;
    QList<AvailableModel> out;
    out.reserve(live.size() + curatedModels().size());
    for (const auto &m : live) {
        if (seen.contains(m.id)) continue;
        seen.insert(m.id);
        const auto it = curated.constFind(m.id);
        if (it == curated.constEnd()) {
            out.append(m);
            continue;
        }
        const AvailableModel &c = **it;
        // A live window of 0 takes the curated one, while 8000 is kept; prices follow the same
        // rule with anything above 0. The provider is taken from the live entry even when it is
        // empty.
        out.append(AvailableModel{m.id, m.displayName.isEmpty() ? c.displayName : m.displayName, m.provider,
                                  m.contextWindow >= 1 ? m.contextWindow : c.contextWindow,
                                  m.costPer1kInput > 0 ? m.costPer1kInput : c.costPer1kInput,
                                  m.costPer1kOutput > 0 ? m.costPer1kOutput : c.costPer1kOutput, c.tagline});
    }
    for (const auto &c : curatedModels())
        if (!seen.contains(c.id)) out.append(c);
    return out;
}

// Text that is valid JSON but not an object counts as no snapshot and is not logged; parse errors
// and wrong field types both end in the catch below with a warning.
std::optional<CatalogueSnapshot> ModelCatalogueRefresher::load() const {
    const auto text = m_storage.getString(kStorageKey);
    if (!text || text->isEmpty()) return std::nullopt;
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) throw std::invalid_argument(error.errorString().toStdString());
        if (!doc.isObject()) return std::nullopt;
        return CatalogueSnapshot::fromJson(doc.object());
    } catch (...) {  // an unreadable cache is as good as none: the vendors are asked
        modelCatalogueLog.warning(QStringLiteral("cached catalogue load failed: ") + currentExceptionText());
        return std::nullopt;
    }
}

// Providers are awaited one after another, so live models keep the providers' order and, for an id
// offered twice, the earlier provider's entry wins in the merge.
QCoro::Task<QList<AvailableModel>> ModelCatalogueRefresher::refreshNow(QList<std::shared_ptr<LlmProvider>> providers) {
    if (providers.isEmpty()) co_return curatedModels();
    // The refresher lives as long as the container; copy what outlives a wait.
    LocalStorageService *storage = &m_storage;
    Clock *clock = &m_clock;
    QList<AvailableModel> live;
    for (const auto &provider : providers) {
        // The try block sits inside the loop so that a throw ends this provider's turn and not the
        // whole refresh.
        try {
            live.append(co_await provider->fetchAvailableModels());
        } catch (...) {  // one vendor down leaves the others' models and the curated ones
            modelCatalogueLog.warning(QStringLiteral("refresh from ") + provider->id() + QStringLiteral(" failed: ") +
                        currentExceptionText());
        }
    }
    QList<AvailableModel> merged = mergeWithCurated(live);
    try {
        // The time is taken after the last fetch has finished.
        const CatalogueSnapshot snapshot{merged, clock->now()};
        const bool stored = co_await storage->setString(kStorageKey, toCompactText(snapshot.toJson()));
        // A refused write is reported by the return value, not by an exception, so it needs its
        // own check beside the catch.
        if (!stored)
            modelCatalogueLog.warning(QStringLiteral("cache persist failed: the preferences store refused the write"));
    } catch (...) {  // the cache only speeds up the next start; the list stands
        modelCatalogueLog.warning(QStringLiteral("cache persist failed: ") + currentExceptionText());
    }
    co_return merged;
}

// The refresher keeps references to both services read here, so they have to outlive it.
const Provider<ModelCatalogueRefresher> modelCatalogueRefresherProvider{"modelCatalogueRefresher", perUser, [](Ref &ref) {
    return std::make_unique<ModelCatalogueRefresher>(ref.read(localStorageProvider), ref.read(clockProvider));
}};

} // namespace corvanell
