#include "features/memory/services/identity_memory_service.h"

#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

namespace corvanell {

namespace {
const AppLogger log("IdentityMemory");

// "HTTP <status>: <message>" for a reply outside 2xx, the error's text otherwise.
QString failureText(const HttpError &error) {
    if (!error.hasResponse()) return error.message();
    QString message = error.message();
    const QJsonObject body = QJsonDocument::fromJson(error.body()).object();
    for (const char *key : {"detail", "message", "error"}) {
        if (body.value(QLatin1String(key)).isString()) {
            message = body.value(QLatin1String(key)).toString();
            break;
        }
    }
    return QStringLiteral("HTTP %1: %2").arg(error.status()).arg(message);
}
} // namespace

QString identityMemoryPath(const QString &agentId) {
    return QStringLiteral("/memory/identity/") + QString::fromLatin1(QUrl::toPercentEncoding(agentId));
}

QCoro::Task<AddFactResult> IdentityMemoryService::addFact(QString agentId, QString content) {
    if (!m_api.isAvailable())
        co_return AddFactResult{QStringLiteral("Backend unavailable (no FASTAPI_URL or not signed in)"), false};
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) co_return AddFactResult{QStringLiteral("Empty content"), false};
    try {
        QJsonObject body;
        body.insert(QStringLiteral("content"), trimmed);
        co_await m_api.http().post(identityMemoryPath(agentId), QJsonDocument(body));
        co_return AddFactResult{std::nullopt, true};
    } catch (const HttpError &error) {
        const QString text = failureText(error);
        log.warning(QStringLiteral("addFact failed: ") + text);
        co_return AddFactResult{text, false};
    } catch (...) {  // becomes the failed result
        const QString text = currentExceptionText();
        log.warning(QStringLiteral("addFact failed: ") + text);
        co_return AddFactResult{text, false};
    }
}

QCoro::Task<QList<IdentityFact>> IdentityMemoryService::listFacts(QString agentId) {
    QList<IdentityFact> facts;
    if (!m_api.isAvailable()) co_return facts;
    try {
        const HttpResponse response = co_await m_api.http().get(identityMemoryPath(agentId));
        const QJsonDocument doc = response.json();
        // A bare list, or a list under "facts".
        const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value("facts").toArray();
        for (const auto &item : list) {
            const QJsonObject fact = item.toObject();
            if (!fact.value("content").isString()) continue;
            facts.append({fact.value("id").toVariant().toString(), fact.value("content").toString()});
        }
    } catch (...) {  // memory is optional to a turn: no facts
        log.warning(QStringLiteral("listFacts failed: ") + currentExceptionText());
        facts.clear();
    }
    co_return facts;
}

} // namespace corvanell
