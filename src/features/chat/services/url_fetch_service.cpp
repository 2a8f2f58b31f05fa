/*
 * Turns a web address into readable text for the chat. `fetch` checks the address, calls `get`
 * once per hop while it follows redirects itself, then filters by status and content type. The
 * body goes through the Gumbo parser in `extractHtml`, which picks a title and collects the text
 * outside page furniture; texts that are too short are refused and long ones cut. `linkAttachment`
 * formats such a result as a file. `LinkOffer` works apart from the fetching and remembers the
 * last text length and the addresses already offered, so one instance must see the successive
 * changes of one text.
 */
#include "features/chat/services/url_fetch_service.h"

#include "core/utils/logger.h"
#include "features/chat/chat_log.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <gumbo.h>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace corvanell {
namespace {

const AppLogger urlFetchServiceLog(lcChat, "UrlFetchService");

// Applied to the first address and again to each redirect target. An address without a scheme
// fails it.
bool isWebScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The Unicode option makes `\s` cover non-breaking and other Unicode spaces too. "a", a newline,
// two tabs and "b" become "a b".
QString normaliseWhitespace(const QString &text) {
    static const QRegularExpression runs(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(runs, QStringLiteral(" "));
    return out.trimmed();
}

const GumboAttribute *attribute(const GumboElement &element, const char *name) {
    return gumbo_get_attribute(&element.attributes, name);
}

// Compares whole class names, case-sensitively: "ad" is found in "box ad" but not in "ad-slot" or
// "header".
bool hasClass(const GumboElement &element, QLatin1String wanted) {
    const GumboAttribute *cls = attribute(element, "class");
    if (!cls) return false;
    const QStringList tokens = QString::fromUtf8(cls->value).split(QRegularExpression(QStringLiteral("[ \\t\\n\\f\\r]+")),
                                                                 Qt::SkipEmptyParts);
    return tokens.contains(wanted);
}

// Matches the attribute's whole value, so a list of several roles matches none of them.
bool hasRole(const GumboElement &element, const char *role) {
    const GumboAttribute *value = attribute(element, "role");
    return value && qstrcmp(value->value, role) == 0;
}

// Page furniture that never reaches the text: scripts, styles, frames,
// pictures, navigation, headers, footers, side bars, cookie banners, ads.
bool isFurniture(const GumboElement &element) {
    switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_ASIDE:
        return true;
    default:
        break;
    }
    // Elements not settled by their tag, such as a plain div, are judged by class and role.
    return hasClass(element, QLatin1String("cookie-banner")) || hasClass(element, QLatin1String("ad")) ||
           hasRole(element, "banner") || hasRole(element, "navigation") || hasRole(element, "contentinfo");
}

// The text content of `node` (its text nodes joined, as the DOM's
// textContent), leaving out furniture when `skipFurniture`.
void appendText(const GumboNode *node, bool skipFurniture, QByteArray &out) {
    switch (node->type) {
    // Whitespace nodes are kept, or words parted only by the blanks between two tags would run
    // together. Surplus blanks are collapsed later.
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out.append(node->v.text.text);
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        // Returning here drops the whole subtree, so paragraphs and links nested inside a
        // navigation bar go with it.
        if (skipFurniture && isFurniture(node->v.element)) return;
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            appendText(static_cast<const GumboNode *>(node->v.element.children.data[i]), skipFurniture, out);
        return;
    default:
        return;  // comments and the document node carry no text here
    }
}

// The first element with `tag` in document order.
const GumboNode *findFirst(const GumboNode *node, GumboTag tag) {
    // Gumbo keeps node data in a union: `v.element` may be read only for elements and templates,
    // `v.document` only for the document. Text and comment nodes end the search here.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
        return nullptr;
    // The node is tested before its children, which gives document order: an outer match wins over
    // one nested in it.
    if (node->type != GUMBO_NODE_DOCUMENT && node->v.element.tag == tag) return node;
    const GumboVector &children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const GumboNode *found = findFirst(static_cast<const GumboNode *>(children.data[i]), tag)) return found;
    return nullptr;
}

// Accepts null, so a `findFirst` result can be passed straight in; a missing element and a blank
// one both give an empty string.
QString trimmedTextOf(const GumboNode *node) {
    if (!node) return {};
    QByteArray text;
    appendText(node, false, text);
    return QString::fromUtf8(text).trimmed();
}

// A title of blanks alone counts as missing and falls back to the first h1. That search does not
// skip furniture, so an h1 inside a page header can name the page although its words are left out
// of the text.
std::optional<QString> extractTitle(const GumboOutput *output) {
    QString title = trimmedTextOf(findFirst(output->document, GUMBO_TAG_TITLE));
    if (title.isEmpty()) title = trimmedTextOf(findFirst(output->document, GUMBO_TAG_H1));
    if (title.isEmpty()) return std::nullopt;
    return normaliseWhitespace(title);
}

QString extractText(const GumboOutput *output) {
    const GumboNode *body = findFirst(output->document, GUMBO_TAG_BODY);
    // A tree without a body is read from its root instead.
    const GumboNode *from = body ? body : output->root;
    if (!from) return {};
    QByteArray text;
    appendText(from, true, text);
    return normaliseWhitespace(QString::fromUtf8(text));
}

} // namespace

HtmlExtract extractHtml(const QByteArray &utf8Html) {
    // The deleter frees the tree on every return path, with the same options it was parsed with.
    // Title and text are copied into Qt strings before that, so nothing in the result points into
    // the tree.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8Html.constData(), size_t(utf8Html.size())),
        [](GumboOutput *o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    if (!output) return {};
    HtmlExtract extract;
    extract.title = extractTitle(output.get());
    extract.text = extractText(output.get());
    return extract;
}

std::optional<QString> findFirstUrl(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"']+"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // The pattern takes everything up to a blank, quote or angle bracket, so punctuation of the
    // sentence comes along. It is chopped one character at a time: an address followed by ")."
    // loses the full stop, then the bracket. A closing bracket that belongs to the address is lost
    // as well.
    QString url = match.captured(0);
    while (!url.isEmpty() && QStringLiteral(".,;!?)").contains(url.back())) url.chop(1);
    return url;
}

LinkAttachment linkAttachment(const UrlFetchResult &page) {
    QString text = QStringLiteral("Source: ") + page.url + QLatin1Char('\n');
    if (page.title) text += QStringLiteral("Title: ") + *page.title + QLatin1Char('\n');
    text += QLatin1Char('\n') + page.text + QLatin1Char('\n');
    // `originalLength` is the length before the cut: 50,000 characters kept of 72,000 add a note
    // naming 72000, while equal lengths add none.
    if (page.text.size() < page.originalLength)
        text += QStringLiteral("\n[...truncated from %1 chars...]\n").arg(page.originalLength);
    const QString base = page.title ? *page.title : QUrl(page.url, QUrl::TolerantMode).host();
    return {base + QStringLiteral(".txt"), text};
}

std::optional<QString> LinkOffer::onTextChanged(const QString &text) {
    const qsizetype growth = text.size() - m_lastLength;
    // Stored before any return, so the next growth is measured from the latest text even when
    // nothing is offered. From 10 characters, 17 is a growth of 7 and is ignored; 18 passes.
    // Deleting gives a negative growth and is ignored too.
    m_lastLength = text.size();
    if (growth <= 7) return std::nullopt;
    const std::optional<QString> url = findFirstUrl(text);
    if (!url || m_offered.contains(*url)) return std::nullopt;
    // Remembered only when really offered: an address typed slowly can still be offered by a later
    // paste.
    m_offered.append(*url);
    return url;
}

UrlFetchService::UrlFetchService(QString productPageUrl, QObject *parent)
    : QObject(parent),
      m_userAgent("Mozilla/5.0 (compatible; Corvanell AI/1.0; +" + productPageUrl.toUtf8() + ")") {
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // `get` owns each reply and deletes it through its own deleter.
    m_network.setAutoDeleteReplies(false);
}

// One GET, without following redirects. A failure (no connection, a
// time-out) is described in `failure`; any status is an answer.
QCoro::Task<UrlFetchService::Hop> UrlFetchService::get(QUrl address) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", m_userAgent);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");

    // Deleted later rather than at once, as this coroutine may be resumed from within one of the
    // reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network.get(request),
                                                                   [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();

    Hop hop;
    bool bodyFull = false;
    bool connectTimedOut = false;
    bool receiveTimedOut = false;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [&connectTimedOut, raw] {
        connectTimedOut = true;
        raw->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, raw, [&receiveTimedOut, raw] {
        receiveTimedOut = true;
        raw->abort();
    });
    // The first sign of progress ends the connection deadline; each further one restarts the
    // receive timer. The 8 s therefore limit a silence, not the whole download: a page sending a
    // chunk every 5 s is not timed out.
    const auto receiving = [&connectTimer, &receiveTimer] {
        connectTimer.stop();
        receiveTimer.start(kReceiveTimeout);
    };
    // With `receiveTimer` as context, these connections end when it is destroyed. It is declared
    // last, so it goes before the flags, the other timer and `hop` that the handlers use; a late
    // signal cannot reach them.
    QObject::connect(raw, &QNetworkReply::requestSent, &receiveTimer, receiving);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &receiveTimer, receiving);
    QObject::connect(raw, &QNetworkReply::readyRead, &receiveTimer, [&, raw] {
        receiving();
        if (bodyFull) return;
        // Reads no more than the room left: with 1,000,000 bytes held, at most 48,576 more.
        hop.body.append(raw->read(kMaxBodyBytes - hop.body.size()));
        if (hop.body.size() >= kMaxBodyBytes) {
            // Enough: the rest of the page is never read.
            bodyFull = true;
            raw->abort();
        }
    });
    connectTimer.start(kConnectTimeout);
    if (!raw->isFinished()) co_await raw;
    connectTimer.stop();
    receiveTimer.stop();
    // Picks up bytes still buffered at the end. After a full body the reply was aborted and
    // nothing more is wanted.
    if (!bodyFull) hop.body.append(raw->read(kMaxBodyBytes - hop.body.size()));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP status at all.
    hop.status = status.isValid() ? status.toInt() : 0;
    hop.contentType = QString::fromLatin1(raw->rawHeader("Content-Type")).toLower();
    hop.location = QString::fromUtf8(raw->rawHeader("Location"));
    // The timers' own flags come first, because after `abort` the reply's error text would only
    // tell of a cancelled operation. Statuses from 200 up are not failures here, 404 included;
    // `fetch` judges them. An abort for a full body is no failure either.
    if (connectTimedOut) hop.failure = QStringLiteral("no connection within %1 s").arg(kConnectTimeout.count() / 1000);
    else if (receiveTimedOut) hop.failure = QStringLiteral("no data within %1 s").arg(kReceiveTimeout.count() / 1000);
    else if (hop.status < 200 && !bodyFull) hop.failure = raw->errorString();
    co_return hop;
}

QCoro::Task<std::optional<UrlFetchResult>> UrlFetchService::fetch(QString url) {
    const QUrl address(url, QUrl::TolerantMode);
    if (!address.isValid() || address.scheme().isEmpty() || !isWebScheme(address)) co_return std::nullopt;
    // A pasted address can carry a token in its path or query: the log names the host alone.
    const QString host = address.host();

    // Redirects are followed here, each checked: a web page may only lead to
    // another web page (never to file: or any other scheme).
    QUrl at = address;
    Hop hop;
    // `redirects` counts those already followed. With a limit of 5, up to six requests are made;
    // if the sixth answer redirects again, the fetch fails.
    for (int redirects = 0;; ++redirects) {
        hop = co_await get(at);
        QString failure = hop.failure;
        if (failure.isEmpty() && hop.status >= 300 && hop.status < 400 && hop.location.isEmpty())
            failure = QStringLiteral("redirect (%1) without a target").arg(hop.status);
        else if (failure.isEmpty() && hop.status >= 300 && hop.status < 400) {
            // A relative target is resolved against the current hop, not the first address, so
            // "/b" stays on the host that sent it.
            const QUrl next = at.resolved(QUrl(hop.location, QUrl::TolerantMode));
            if (!isWebScheme(next)) failure = QStringLiteral("redirect to a non-web address refused (%1)").arg(next.scheme());
            else if (redirects == kMaxRedirects) failure = QStringLiteral("more than %1 redirects").arg(kMaxRedirects);
            else {
                at = next;
                continue;
            }
        }
        if (!failure.isEmpty()) {
            urlFetchServiceLog.warning(QStringLiteral("URL fetch failed for ") + host + QStringLiteral(": ") + failure);
            co_return std::nullopt;
        }
        break;
    }
    // No 3xx gets this far: the loop either followed it or gave up.
    if (hop.status <= 0 || hop.status >= 400) {
        urlFetchServiceLog.info(QStringLiteral("URL fetch returned %1 for ").arg(hop.status) + host + QStringLiteral("; skipping"));
        co_return std::nullopt;
    }
    const QString &type = hop.contentType;
    // A substring test, since the header may go on with parameters such as a charset. A missing
    // content type is refused.
    if (!type.contains(QLatin1String("text/html")) && !type.contains(QLatin1String("application/xhtml"))) {
        urlFetchServiceLog.info(QStringLiteral("URL fetch got non-HTML content-type \"") + type + QStringLiteral("\" for ") + host +
                  QStringLiteral("; skipping"));
        co_return std::nullopt;
    }

    // Malformed UTF-8 (a character cut at the limit too) becomes U+FFFD;
    // re-encoded, the parser sees valid UTF-8.
    const QByteArray html = QString::fromUtf8(hop.body.left(kMaxBodyBytes)).toUtf8();
    HtmlExtract extract = extractHtml(html);
    // 49 characters are refused, 50 are kept.
    if (extract.text.size() < kMinTextLength) {
        urlFetchServiceLog.info(QStringLiteral("URL fetch extracted only %1 chars for ").arg(extract.text.size()) + host +
                  QStringLiteral(" — skipping as low-value"));
        co_return std::nullopt;
    }
    UrlFetchResult result;
    // The address as asked for, even when redirects led elsewhere.
    result.url = url;
    result.title = extract.title;
    // Taken before the cut below, so `linkAttachment` can tell that text is missing.
    result.originalLength = int(extract.text.size());
    result.text = extract.text.size() > kMaxTextLength ? extract.text.left(kMaxTextLength) : extract.text;
    co_return result;
}

} // namespace corvanell
