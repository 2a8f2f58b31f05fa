/*
 * Carries out mail and calendar operations as Microsoft Graph requests and converts the JSON
 * replies into the structs callers work with. The operations that send requests themselves share
 * one shape: await a token, stop with an error if there is none, then send and convert inside a
 * `try` whose handler logs the failure and returns it as text. Archiving, trashing and moving to a
 * folder all end in `moveMessage`, and moving by path first walks the folder tree through
 * `listFolders`. The converters tolerate missing fields by using defaults, so a sparse reply still
 * gives a result.
 */
#include "features/integrations/services/microsoft/outlook_backend.h"

#include "features/integrations/integrations_log.h"

#include <QJsonArray>
#include <functional>

namespace corvanell {

namespace {

const AppLogger realOutlookBackendLog(lcIntegrations, "RealOutlook");

// Used by listing, reading and drafting. Sending, moving, deleting, categories and the folder list
// put their own wording before the error, and calendar calls use the constant below.
const QString kApiError = QStringLiteral("Outlook API error: ");
const QString kCalendarError = QStringLiteral("Outlook Calendar error: ");

HttpHeaders extraHeader(const QByteArray &name, const QByteArray &value) { return {{name, value}}; }

// The two range values are fallbacks for times that can't be parsed. If the range is 14 April
// 00:00 to 15 April 00:00 and an event has no readable end, it is shown as ending on 15 April at
// 00:00.
OutlookEvent eventFromGraph(const QJsonObject &o, const QDateTime &rangeStart, const QDateTime &rangeEnd) {
    // `body` is not filled in here, so listed events carry no description.
    OutlookEvent e;
    e.id = graphText(o, u"id");
    e.subject = graphText(o, u"subject");
    // A missing key gives an empty object and then an empty string along this chain, so nothing
    // needs checking before the parse. The time is read as UTC without looking at the event's
    // `timeZone`; `listEvents` asks for UTC to match.
    e.start = parseGraphUtc(o.value(u"start").toObject().value(u"dateTime").toString()).value_or(rangeStart);
    e.end = parseGraphUtc(o.value(u"end").toObject().value(u"dateTime").toString()).value_or(rangeEnd);
    const QJsonValue location = o.value(u"location").toObject().value(u"displayName");
    // A missing name leaves `location` unset, while an empty string from the service is still
    // stored.
    if (location.isString()) e.location = location.toString();
    for (const QJsonValue &a : o.value(u"attendees").toArray()) {
        const QString address = a.toObject().value(u"emailAddress").toObject().value(u"address").toString();
        if (!address.isEmpty()) e.attendees << address;
    }
    return e;
}

} // namespace

QString outlookEmailOf(const QJsonValue &entry) {
    // A missing key arrives as an undefined value and JSON null isn't an object either, so both
    // give empty text.
    if (!entry.isObject()) return {};
    const QJsonValue address = entry.toObject().value(u"emailAddress");
    if (!address.isObject()) return {};
    const QString name = graphText(address.toObject(), u"name");
    const QString mail = graphText(address.toObject(), u"address");
    return name.isEmpty() ? mail : name + QStringLiteral(" <") + mail + u'>';
}

// Serves listings, single reads, moves and category updates, whose replies may hold different
// fields. An absent field gives a default instead of a failure.
OutlookMessage outlookMessageFromGraph(const QJsonObject &o) {
    OutlookMessage m;
    m.id = graphText(o, u"id");
    m.conversationId = graphText(o, u"conversationId");
    m.subject = graphText(o, u"subject");
    m.preview = graphText(o, u"bodyPreview");
    m.from = outlookEmailOf(o.value(u"from"));
    const QJsonValue to = o.value(u"toRecipients");
    if (to.isArray()) {
        QStringList names;
        for (const QJsonValue &r : to.toArray()) names << outlookEmailOf(r);
        // Several recipients become one text separated by ", "; an empty recipient array gives an
        // empty string.
        m.to = names.join(QStringLiteral(", "));
    }
    // The current time stands in for a missing or unreadable timestamp, so the date is always
    // usable for display.
    m.receivedDateTime = parseGraphTimestamp(graphText(o, u"receivedDateTime")).value_or(QDateTime::currentDateTime());
    // The default of true makes a message without the flag count as read; `isRead` false gives
    // `unread` true.
    m.unread = !o.value(u"isRead").toBool(true);
    return m;
}

RealOutlookBackend::RealOutlookBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), realOutlookBackendLog) {}

QCoro::Task<OutlookBackendResult<QList<OutlookMessage>>> RealOutlookBackend::listMessages(int limit, bool unreadOnly) {
    using R = OutlookBackendResult<QList<OutlookMessage>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // These are the fields `outlookMessageFromGraph` reads. When the converter needs another
        // one, add it to `$select`, or listings will show its default.
        QList<QPair<QString, QString>> query{
            {QStringLiteral("$top"), QString::number(limit)},
            {QStringLiteral("$select"),
             QStringLiteral("id,conversationId,from,toRecipients,subject,bodyPreview,receivedDateTime,isRead")}};
        // Filtering is left to the service so that `limit` counts unread mails: a limit of 10 asks
        // for ten unread ones, not for the unread among the latest ten.
        if (unreadOnly) query.append({QStringLiteral("$filter"), QStringLiteral("isRead eq false")});
        // Newest first, so when there are more mails than `limit`, the older ones are left out.
        query.append({QStringLiteral("$orderby"), QStringLiteral("receivedDateTime desc")});
        const QJsonObject body = co_await getObject(QStringLiteral("/me/mailFolders/inbox/messages?") + graphQuery(query), t);
        QList<OutlookMessage> out;
        // A reply without a `value` array gives an empty list, not an error.
        for (const QJsonValue &v : body.value(u"value").toArray()) out << outlookMessageFromGraph(v.toObject());
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("listMessages"));
        co_return R::err(kApiError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::readMessage(QString id) {
    using R = OutlookBackendResult<OutlookMessage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path = QStringLiteral("/me/messages/") + graphSegment(id);
        const QJsonObject markRead{{QStringLiteral("isRead"), true}};
        // The mail is marked as read before it is fetched. If this update fails, the handler below
        // takes over and no content is returned.
        co_await sendJson(QByteArrayLiteral("PATCH"), path, t, markRead);
        const QJsonObject o = co_await getObject(path, t);
        OutlookMessage m = outlookMessageFromGraph(o);
        // Keeps the id the caller asked with, whatever the reply contains.
        m.id = id;
        const QJsonValue content = o.value(u"body").toObject().value(u"content");
        // Replaces the short preview set by the converter with the whole body, and goes back to
        // the preview if the reply has no body text. The fetch above has no `$select`, so the body
        // isn't excluded from the reply.
        m.preview = content.isString() ? content.toString() : graphText(o, u"bodyPreview");
        // Follows from the update above, so the result doesn't depend on the flag in the reply.
        m.unread = false;
        co_return R::ok(m);
    } catch (...) {
        logFailure(QStringLiteral("readMessage"));
        co_return R::err(kApiError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookDraft>> RealOutlookBackend::createDraft(QString to, QString subject,
                                                                                QString body,
                                                                                std::optional<QString> inReplyTo) {
    using R = OutlookBackendResult<OutlookDraft>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // All of `to` goes into one recipient entry, so it must be a single address. The "Text"
        // content type means markup in `body` is shown literally.
        const QJsonObject request{
            {QStringLiteral("subject"), subject},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("Text")},
                                                 {QStringLiteral("content"), body}}},
            {QStringLiteral("toRecipients"),
             QJsonArray{QJsonObject{{QStringLiteral("emailAddress"), QJsonObject{{QStringLiteral("address"), to}}}}}},
            {QStringLiteral("isDraft"), true}};
        // Posting to the message collection saves a draft without sending it; `sendDraft` does
        // that as a separate step.
        const QJsonObject response = co_await sendJson(QByteArrayLiteral("POST"), QStringLiteral("/me/messages"), t, request);
        // Just the id comes from the reply, and `sendDraft` needs it. The remaining fields repeat
        // the arguments.
        co_return R::ok(OutlookDraft{graphText(response, u"id"), to, subject, body, inReplyTo});
    } catch (...) {
        logFailure(QStringLiteral("createDraft"));
        co_return R::err(kApiError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::sendDraft(QString draftId) {
    using R = OutlookBackendResult<OutlookMessage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        co_await sendEmpty(QByteArrayLiteral("POST"), QStringLiteral("/me/messages/") + graphSegment(draftId) + QStringLiteral("/send"),
                           t);
        co_return R::ok(OutlookMessage{draftId, {}, QStringLiteral("me"), {}, QStringLiteral("(sent)"),
                                       QStringLiteral("(sent via Corvanell)"), QDateTime::currentDateTime(), false});
    } catch (...) {
        logFailure(QStringLiteral("sendDraft"));
        co_return R::err(QStringLiteral("Outlook send failed: ") + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<QList<OutlookFolder>>> RealOutlookBackend::listFolders() {
    using R = OutlookBackendResult<QList<OutlookFolder>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        QList<OutlookFolder> out;
        // Depth first: every folder directly before its subfolders. An
        // explicit stack of pending sibling lists keeps the walk iterative.
        struct Level {
            // One group of sibling folders still being visited.
            QList<QJsonObject> folders;
            // Index of the sibling to visit next. It keeps the place while the walk is down in a
            // subfolder.
            qsizetype next = 0;
            // Empty for top-level folders, whose path is then their bare name.
            QString parentPath;
        };
        QList<Level> stack;
        QList<QJsonObject> top = co_await paginate(url(QStringLiteral("/me/mailFolders?$top=100")), t);
        stack.append(Level{std::move(top), 0, QString()});
        while (!stack.isEmpty()) {
            // A finished group is removed, and the walk goes on with the next sibling one level
            // up. This also covers an empty reply for subfolders.
            if (stack.last().next >= stack.last().folders.size()) {
                stack.removeLast();
                continue;
            }
            // Taken as a copy, and `next` is advanced now, because the `append` further down may
            // move the stack's elements and leave a reference dangling. The parent path is copied
            // for the same reason.
            const QJsonObject f = stack.last().folders.at(stack.last().next++);
            const QString parentPath = stack.last().parentPath;
            const QString id = graphText(f, u"id");
            const QString name = graphText(f, u"displayName");
            // Skips the folder's whole subtree as well: without an id its children can't be
            // requested, and without a name their paths can't be built.
            if (id.isEmpty() || name.isEmpty()) continue;
            const QString path = parentPath.isEmpty() ? name : parentPath + u'/' + name;
            const QJsonValue unread = f.value(u"unreadItemCount");
            // Keeps a real count of 0 apart from an unknown one, which becomes -1.
            out << OutlookFolder{id, name, path, unread.isDouble() ? unread.toInt() : -1};
            // Folders without subfolders are not queried, which saves a request for each of them.
            if (f.value(u"childFolderCount").toInt(0) > 0) {
                const QString childAddress =
                    url(QStringLiteral("/me/mailFolders/") + graphSegment(id) + QStringLiteral("/childFolders?$top=100"));
                QList<QJsonObject> children = co_await paginate(childAddress, t);
                // Placed on top of the stack, so the children come before the remaining siblings.
                // With "Inbox" holding "Clients", followed by "Sent", the order is "Inbox",
                // "Inbox/Clients", "Sent".
                stack.append(Level{std::move(children), 0, path});
            }
        }
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("listFolders"));
        // A failure at any depth discards the folders gathered so far; callers get the complete
        // tree or an error.
        co_return R::err(QStringLiteral("Outlook list-folders failed: ") + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::moveMessage(QString destination, QString id) {
    using R = OutlookBackendResult<OutlookMessage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // Graph accepts a folder id here as well as a well-known name such as "archive".
        const QJsonObject request{{QStringLiteral("destinationId"), destination}};
        const QJsonObject response = co_await sendJson(
            QByteArrayLiteral("POST"), QStringLiteral("/me/messages/") + graphSegment(id) + QStringLiteral("/move"), t,
            request);
        // Graph answers a move with the message as it now exists in the target folder, and its id
        // may differ from the old one. Callers should use the returned id from here on.
        OutlookMessage moved = outlookMessageFromGraph(response);
        // Falls back to the old id so that the result is never without one.
        if (moved.id.isEmpty()) moved.id = id;
        co_return R::ok(moved);
    } catch (...) {
        logFailure(QStringLiteral("moveMessage(%1)").arg(destination));
        co_return R::err(QStringLiteral("Outlook move failed: ") + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::moveToFolder(QString messageId, QString folder) {
    using R = OutlookBackendResult<OutlookMessage>;
    const auto t = co_await token();
    // Reports a missing token before the destination is looked at. The token isn't passed on:
    // `moveMessage` and `listFolders` each fetch their own.
    if (!t) co_return R::err(kMsTokenMissing);
    // Graph folder ids are base64 and carry "="; paths never do.
    if (folder.contains(u'=')) co_return co_await moveMessage(folder, messageId);
    // Finding a path means reading the folder tree, so this route takes more requests than passing
    // an id.
    const auto folders = co_await listFolders();
    // Passed on unchanged, since `listFolders` has already put its own wording in front.
    if (folders.error) co_return R::err(*folders.error);
    // The full path has to match: "inbox/clients" finds "Inbox/Clients", but "clients" alone
    // doesn't. If two paths differ only in case, the first in listing order is used.
    for (const auto &f : *folders.value)
        if (f.path.compare(folder, Qt::CaseInsensitive) == 0) co_return co_await moveMessage(f.id, messageId);
    QStringList paths;
    // `mid` stops at the end of a shorter list, so fewer than 20 folders need no special case.
    for (const auto &f : folders.value->mid(0, 20)) paths << f.path;
    // The folder name is filled in before the paths are appended, so a path containing "%1" is not
    // taken for a placeholder.
    QString text = QStringLiteral("No folder \"%1\". Available paths: ").arg(folder) + paths.join(QStringLiteral(", "));
    // With 27 folders the message names 20 and ends the list with " (+7 more)".
    if (folders.value->size() > 20) text += QStringLiteral(" (+%1 more)").arg(folders.value->size() - 20);
    co_return R::err(text + QStringLiteral(". Call outlook_list_folders for the full list."));
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::archiveMessage(QString id) {
    // Uses the well-known folder name, so no folder lookup is needed and the folder's localised
    // display name doesn't matter.
    co_return co_await moveMessage(QStringLiteral("archive"), id);
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::trashMessage(QString id) {
    // Trashing is a move into Deleted Items, so the mail still exists afterwards under the
    // returned id; `deleteForever` sends a DELETE instead.
    co_return co_await moveMessage(QStringLiteral("deleteditems"), id);
}

QCoro::Task<OutlookBackendResult<std::monostate>> RealOutlookBackend::deleteForever(QString id) {
    using R = OutlookBackendResult<std::monostate>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        co_await sendEmpty(QByteArrayLiteral("DELETE"), QStringLiteral("/me/messages/") + graphSegment(id), t,
                           extraHeader("Prefer", "outlook.permanent-delete"));
        // Success has no value to carry, so `ok` is called without an argument.
        co_return R::ok();
    } catch (...) {
        logFailure(QStringLiteral("deleteForever"));
        co_return R::err(QStringLiteral("Outlook delete failed: ") + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookMessage>> RealOutlookBackend::modifyCategories(QString id, QStringList add,
                                                                                       QStringList remove) {
    using R = OutlookBackendResult<OutlookMessage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path = QStringLiteral("/me/messages/") + graphSegment(id);
        // Fetches just the categories, the one part of the mail needed to work out the new list.
        const QJsonObject current = co_await getObject(path + QStringLiteral("?$select=categories"), t);
        QStringList names;
        for (const QJsonValue &v : current.value(u"categories").toArray())
            if (v.isString()) names << v.toString();
        // Works on the names just read, so categories mentioned in neither list are written back
        // unchanged.
        names = applyCategoryChange(names, add, remove);
        // Graph replaces the whole array, so the merged list must be sent; sending the additions
        // alone would erase the rest. An empty list clears all categories.
        const QJsonObject change{{QStringLiteral("categories"), QJsonArray::fromStringList(names)}};
        const QJsonObject updated = co_await sendJson(QByteArrayLiteral("PATCH"), path, t, change);
        OutlookMessage m = outlookMessageFromGraph(updated);
        // The other fields come from the update's reply, but the id stays the one the caller
        // knows.
        m.id = id;
        co_return R::ok(m);
    } catch (...) {
        logFailure(QStringLiteral("modifyCategories"));
        co_return R::err(QStringLiteral("Outlook categories update failed: ") + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<QList<OutlookEvent>>> RealOutlookBackend::listEvents(QDateTime start, QDateTime end,
                                                                                       int limit) {
    using R = OutlookBackendResult<QList<OutlookEvent>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // The calendar view returns the single occurrences of recurring events within the range,
        // which the plain event list does not. Both edges are sent as UTC text, and ordering by
        // start means `limit` keeps the earliest events.
        const QString query = graphQuery({{QStringLiteral("startDateTime"), graphUtcText(start)},
                                          {QStringLiteral("endDateTime"), graphUtcText(end)},
                                          {QStringLiteral("$top"), QString::number(limit)},
                                          {QStringLiteral("$orderby"), QStringLiteral("start/dateTime")}});
        // Asks for event times in UTC because `eventFromGraph` parses them that way. The inner
        // quotes are part of the header's value.
        const QJsonObject body = co_await getObject(QStringLiteral("/me/calendarview?") + query, t,
                                                    extraHeader("Prefer", "outlook.timezone=\"UTC\""));
        QList<OutlookEvent> out;
        // The requested range goes along as the fallback for unreadable times.
        for (const QJsonValue &v : body.value(u"value").toArray()) out << eventFromGraph(v.toObject(), start, end);
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("listEvents"));
        co_return R::err(kCalendarError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookEvent>> RealOutlookBackend::createEvent(QString title, QDateTime start,
                                                                                QDateTime end,
                                                                                std::optional<QString> location,
                                                                                std::optional<QString> description,
                                                                                QStringList attendees) {
    using R = OutlookBackendResult<OutlookEvent>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        QJsonObject request{{QStringLiteral("subject"), title},
                            {QStringLiteral("start"), graphDateTimeZone(start)},
                            {QStringLiteral("end"), graphDateTimeZone(end)}};
        // Optional parts are added only when given, so an omitted one is absent from the request
        // rather than sent as empty.
        if (location) request.insert(QStringLiteral("location"), QJsonObject{{QStringLiteral("displayName"), *location}});
        if (description)
            request.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("Text")},
                                                               {QStringLiteral("content"), *description}});
        if (!attendees.isEmpty()) {
            QJsonArray list;
            // Each address becomes an entry of its own, and everyone is invited as required rather
            // than optional.
            for (const QString &a : attendees)
                list.append(QJsonObject{{QStringLiteral("emailAddress"), QJsonObject{{QStringLiteral("address"), a}}},
                                        {QStringLiteral("type"), QStringLiteral("required")}});
            request.insert(QStringLiteral("attendees"), list);
        }
        const QJsonObject response = co_await sendJson(QByteArrayLiteral("POST"), QStringLiteral("/me/events"), t, request);
        // Takes the new id from the reply and everything else from the arguments, so the times
        // keep the form in which the caller passed them.
        co_return R::ok(OutlookEvent{graphText(response, u"id"), title, start, end, location, description, attendees});
    } catch (...) {
        logFailure(QStringLiteral("createEvent"));
        co_return R::err(kCalendarError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OutlookBackendResult<OutlookEvent>> RealOutlookBackend::updateEvent(QString id,
                                                                                std::optional<QString> title,
                                                                                std::optional<QDateTime> start,
                                                                                std::optional<QDateTime> end,
                                                                                std::optional<QString> location,
                                                                                std::optional<QString> description) {
    using R = OutlookBackendResult<OutlookEvent>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        // Starts empty because a PATCH changes just the fields it contains. Adding a key for an
        // argument that wasn't given would overwrite the event's stored value.
        QJsonObject request;
        if (title) request.insert(QStringLiteral("subject"), *title);
        if (start) request.insert(QStringLiteral("start"), graphDateTimeZone(*start));
        if (end) request.insert(QStringLiteral("end"), graphDateTimeZone(*end));
        if (location) request.insert(QStringLiteral("location"), QJsonObject{{QStringLiteral("displayName"), *location}});
        // A new description reaches the event too, as it does on create.
        if (description)
            request.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("Text")},
                                                               {QStringLiteral("content"), *description}});
        co_await sendJson(QByteArrayLiteral("PATCH"), QStringLiteral("/me/events/") + graphSegment(id), t, request);
        // Read once so that start and end get the same moment when neither was given.
        const QDateTime now = QDateTime::currentDateTime();
        // Describes the request, not the stored event, as the reply isn't read. If just a new
        // title is given, both times are `now`; use `listEvents` for the real ones.
        co_return R::ok(OutlookEvent{id, title.value_or(QString()), start.value_or(now), end.value_or(now), location,
                                     std::nullopt, {}});
    } catch (...) {
        logFailure(QStringLiteral("updateEvent"));
        co_return R::err(kCalendarError + extractGraphError(std::current_exception()));
    }
}

} // namespace corvanell
