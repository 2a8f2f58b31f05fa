/*
 * Converts a mailbox's settings to and from their stored JSON record and makes edited copies of
 * them. Reading is strict about types but lenient about absence: a wrong type rejects the whole
 * record, while a missing optional key keeps the default of the struct.
 */
#include "features/integrations/models/imap_account.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace corvanell {

namespace {

// A number cut to a whole one (toward zero), within int's range; none for
// anything that is not a number.
std::optional<int> wholeNumber(const QJsonValue &value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = std::trunc(value.toDouble());
    if (std::isnan(d)) return std::nullopt;
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined; infinities end here too. 993.9 has already been cut to 993.
    if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(d);
}

} // namespace

OrderedJson ImapAccount::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["id"] = id.toStdString();
    o["display_name"] = displayName.toStdString();
    o["email"] = email.toStdString();
    o["imap_host"] = imapHost.toStdString();
    o["imap_port"] = imapPort;
    o["username"] = username.toStdString();
    o["use_ssl"] = useSsl;
    // An unset host writes no key, which fromJson reads back as unset.
    if (smtpHost) o["smtp_host"] = smtpHost->toStdString();
    o["smtp_port"] = smtpPort;
    return o;
}

std::optional<ImapAccount> ImapAccount::fromJson(const QJsonObject &o) {
    // A missing key reads as undefined, so it fails this test like a wrong type does; an empty
    // string passes.
    for (const char *key : {"id", "display_name", "email", "imap_host", "username"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    ImapAccount a;
    a.id = o.value(u"id").toString();
    a.displayName = o.value(u"display_name").toString();
    a.email = o.value(u"email").toString();
    a.imapHost = o.value(u"imap_host").toString();
    a.username = o.value(u"username").toString();

    const QJsonValue imapPort = o.value(u"imap_port");
    // Only a missing key keeps the default port. An explicit null is not undefined, so it reaches
    // wholeNumber and rejects the record.
    if (!imapPort.isUndefined()) {
        const auto port = wholeNumber(imapPort);
        if (!port) return std::nullopt;
        a.imapPort = *port;
    }
    const QJsonValue smtpPort = o.value(u"smtp_port");
    if (!smtpPort.isUndefined()) {
        const auto port = wholeNumber(smtpPort);
        if (!port) return std::nullopt;
        a.smtpPort = *port;
    }
    const QJsonValue useSsl = o.value(u"use_ssl");
    if (!useSsl.isUndefined()) {
        if (!useSsl.isBool()) return std::nullopt;
        a.useSsl = useSsl.toBool();
    }
    const QJsonValue smtpHost = o.value(u"smtp_host");
    // Here null counts as missing, unlike for the ports and use_ssl.
    if (!smtpHost.isUndefined() && !smtpHost.isNull()) {
        if (!smtpHost.isString()) return std::nullopt;
        a.smtpHost = smtpHost.toString();
    }
    return a;
}

ImapAccount ImapAccount::copyWith(const Changes &c) const {
    ImapAccount copy = *this;
    if (c.displayName) copy.displayName = *c.displayName;
    if (c.email) copy.email = *c.email;
    if (c.imapHost) copy.imapHost = *c.imapHost;
    if (c.imapPort) copy.imapPort = *c.imapPort;
    if (c.username) copy.username = *c.username;
    if (c.useSsl) copy.useSsl = *c.useSsl;
    // Two optionals are nested here: an unset outer one keeps the host, a set outer one holding
    // nothing clears it.
    if (c.smtpHost) copy.smtpHost = *c.smtpHost;
    if (c.smtpPort) copy.smtpPort = *c.smtpPort;
    return copy;
}

} // namespace corvanell
