/*
 * Lists Teams channels and posts messages, once over Microsoft Graph and once against four
 * in-memory channels. The Graph listing joins team id and channel id into one channel id, and
 * posting splits it again to build the request path, so callers must hand back a listed id
 * unchanged. In the Graph backend each call first awaits a token, and exceptions thrown after that
 * are logged and turned into error results. The provider at the end ties both implementations to
 * the TeamsBackend interface.
 */
#include "features/integrations/services/microsoft/teams_backend.h"

#include "features/integrations/integrations_log.h"
#include "features/integrations/services/microsoft/graph_access.h"

#include <QUuid>

namespace corvanell {

namespace {

const AppLogger teamsBackendLog(lcIntegrations, "RealTeams");
const QString kTeamsError = QStringLiteral("Teams API error: ");

} // namespace

// The clock stays unnamed because neither the seeded channels nor the recorded posts carry a time.
MockTeamsBackend::MockTeamsBackend(Clock &) {
    m_channels = {
        {QStringLiteral("tch_general"), QStringLiteral("General"), QStringLiteral("Company-wide"), 85},
        {QStringLiteral("tch_engineering"), QStringLiteral("Engineering"), QStringLiteral("Dev team"), 22},
        {QStringLiteral("tch_product"), QStringLiteral("Product"), QStringLiteral("Product discussions"), 14},
        {QStringLiteral("tch_social"), QStringLiteral("Social"), QStringLiteral("Fun stuff"), 85},
    };
}

QCoro::Task<TeamsResult<QList<TeamsChannel>>> MockTeamsBackend::listChannels() {
    co_return TeamsResult<QList<TeamsChannel>>::ok(m_channels);
}

QCoro::Task<TeamsResult<TeamsMessage>> MockTeamsBackend::postMessage(QString channelId, QString text) {
    if (text.trimmed().isEmpty()) co_return TeamsResult<TeamsMessage>::err(QStringLiteral("Message text required."));
    // Accepts both a plain id and the joined form by keeping what follows the last bar:
    // "team|tch_social" and "tch_social" both give "tch_social".
    const QString local = channelId.contains(u'|') ? channelId.section(u'|', -1) : channelId;
    const bool known = std::any_of(m_channels.begin(), m_channels.end(), [&](const auto &c) { return c.id == local; });
    if (!known) co_return TeamsResult<TeamsMessage>::err(QStringLiteral("No channel \"%1\".").arg(channelId));
    // The first eight characters of a UUID are its first hex group, so the id has no hyphen, as in
    // "tmsg_1a2b3c4d".
    const TeamsMessage message{QStringLiteral("tmsg_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)};
    m_posted << Posted{local, text, message.id};
    co_return TeamsResult<TeamsMessage>::ok(message);
}

// The split keeps empty parts, so "T1|" yields two parts and fails the isEmpty test, while
// "T1|C1|x" yields three and fails the size test.
std::optional<std::pair<QString, QString>> splitTeamsChannelId(const QString &channelId) {
    const QStringList parts = channelId.split(u'|');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

RealTeamsBackend::RealTeamsBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), teamsBackendLog) {}

QCoro::Task<TeamsResult<QList<TeamsChannel>>> RealTeamsBackend::listChannels() {
    using R = TeamsResult<QList<TeamsChannel>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QList<QJsonObject> teams = co_await paginate(url(QStringLiteral("/me/joinedTeams?$top=100")), t);
        QList<TeamsChannel> out;
        // The cap applies after the team listing has returned. With 25 joined teams the first 20
        // are walked and the other five are left out without an error. Each walked team costs at
        // least one more request.
        for (const QJsonObject &team : teams.mid(0, kMaxTeams)) {
            const QJsonValue teamId = team.value(u"id");
            // A team without a string id ends the whole listing: the throw lands in the handler
            // below and channels already gathered are dropped.
            if (!teamId.isString()) throw GraphDataError(QStringLiteral("Team without id"));
            const QJsonValue teamName = team.value(u"displayName");
            // A missing name becomes the text "null", so the label keeps its "team / channel"
            // shape.
            const QString teamText = teamName.isString() ? teamName.toString() : QStringLiteral("null");
            const QList<QJsonObject> channels = co_await paginate(
                url(QStringLiteral("/teams/") + graphSegment(teamId.toString()) + QStringLiteral("/channels?$top=100")), t);
            for (const QJsonObject &c : channels) {
                const QJsonValue name = c.value(u"displayName");
                TeamsChannel channel;
                channel.id = teamId.toString() + u'|' + c.value(u"id").toString();
                channel.displayName = teamText + QStringLiteral(" / ") + (name.isString() ? name.toString() : QStringLiteral("null"));
                const QJsonValue description = c.value(u"description");
                if (description.isString()) channel.description = description.toString();
                // A missing or non-integer count reads as 0, so 0 can also mean that Graph sent no
                // count.
                channel.memberCount = c.value(u"memberCount").toInt(0);
                out << channel;
            }
        }
        co_return R::ok(out);
    } catch (...) {
        // Must run inside the handler, as current_exception has nothing to return once the handler
        // ends.
        logFailure(QStringLiteral("listChannels"));
        co_return R::err(kTeamsError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<TeamsResult<TeamsMessage>> RealTeamsBackend::postMessage(QString channelId, QString text) {
    using R = TeamsResult<TeamsMessage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        if (text.trimmed().isEmpty()) co_return R::err(QStringLiteral("Message text required."));
        const auto ids = splitTeamsChannelId(channelId);
        // Checked before any Graph message request is made. This error returns directly, without
        // the log entry or the API error prefix.
        if (!ids)
            co_return R::err(QStringLiteral("Invalid channel id \"%1\". Call teams_list_channels first and pass one of the "
                                            "returned ids unchanged \u2014 they encode both the team and channel Graph.")
                                 .arg(channelId));
        const QJsonObject body{{QStringLiteral("contentType"), QStringLiteral("text")},
                               {QStringLiteral("content"), text.trimmed()}};
        const QJsonObject request{{QStringLiteral("body"), body}};
        // Each id is encoded on its own, so its characters can't be taken for path separators.
        const QString path = QStringLiteral("/teams/") + graphSegment(ids->first) + QStringLiteral("/channels/") +
                             graphSegment(ids->second) + QStringLiteral("/messages");
        const QJsonObject response = co_await sendJson(QByteArrayLiteral("POST"), path, t, request);
        const QJsonValue id = response.value(u"id");
        // A reply without a string id still counts as success, with an empty message id.
        co_return R::ok(TeamsMessage{id.isString() ? id.toString() : QString()});
    } catch (...) {
        logFailure(QStringLiteral("postMessage"));
        co_return R::err(kTeamsError + extractGraphError(std::current_exception()));
    }
}

const Provider<TeamsBackend> teamsBackendProvider{"teamsBackend", perUser, [](Ref &ref) {
    return makeMicrosoftBackend<TeamsBackend, RealTeamsBackend, MockTeamsBackend>(ref, teamsBackendProvider);
}};

} // namespace corvanell
