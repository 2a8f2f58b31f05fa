#pragma once

#include "core/network/http_client.h"
#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Small pieces the compute-backend clients of memory and learned procedures
// share.

// An id as one path segment: percent-encoded, so that "/", "?", "#" or a
// space inside an id can never change which resource a request names.
QString computePathSegment(const QString &id);

// A failure's text for the caller: "HTTP <status>: <reply body>" when a reply
// came (the error's own message when the body is empty), else the error's own
// message, else a fixed text.
QString computeFailureText(const HttpError &error);

// The reply body as JSON; null for an empty body. Throws std::runtime_error
// for a body that is not JSON.
QJsonValue computeReplyJson(const HttpResponse &response);

// POSTs a JSON body whose members keep the given order.
QCoro::Task<HttpOutcomeOf> postOrderedJson(HttpClient &http, QString path, OrderedJson body);

// A member that must be text when present: the text, or the fallback for an
// absent or null member. Throws std::runtime_error naming the key otherwise.
QString requiredText(const QJsonObject &json, const char *key, const QString &fallback = {});
std::optional<QString> optionalText(const QJsonObject &json, const char *key);

} // namespace corvanell
