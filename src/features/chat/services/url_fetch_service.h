#pragma once

#include "core/di/container.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A web page reduced to what an agent can read: its title and its text.
struct UrlFetchResult {
    QString url;                   // as it was requested
    std::optional<QString> title;  // none when the page has neither a title nor a heading
    QString text;                  // 50 to 50,000 characters
    int originalLength = 0;        // the text's length before it was cut to 50,000
};

// Fetches one web page for the chat composer and gives its title and
// readable text. Only http(s) addresses, also after redirects (at most 5);
// only HTML; only the first MiB of the body; nothing for pages with under 50
// characters of text. Navigation, scripts, banners and the like are dropped.
class UrlFetchService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 1'048'576;
    static constexpr int kMinTextLength = 50;
    static constexpr int kMaxTextLength = 50'000;
    static constexpr int kMaxRedirects = 5;
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{8000};

    // `productPageUrl`: the product's public pages, named in the User-Agent.
    explicit UrlFetchService(QString productPageUrl = QStringLiteral("https://corvanell.app"),
                             QObject *parent = nullptr);

    // The page at `url`, or nothing (logged) when it cannot be read. Never throws.
    QCoro::Task<std::optional<UrlFetchResult>> fetch(QString url);

    QByteArray userAgent() const { return m_userAgent; }

private:
    struct Hop {
        int status = 0;
        QString contentType;  // lower case
        QString location;
        QByteArray body;      // at most kMaxBodyBytes
        QString failure;      // why no answer came; empty when one did
    };
    QCoro::Task<Hop> get(QUrl address);

    QNetworkAccessManager m_network;
    QByteArray m_userAgent;
};

// The first http(s) address in `text`, without trailing punctuation
// (".,;!?)"); nothing when there is none.
std::optional<QString> findFirstUrl(const QString &text);

// The readable parts of an HTML document (exposed for tests and benches).
struct HtmlExtract {
    std::optional<QString> title;
    QString text;  // whitespace normalised
};
HtmlExtract extractHtml(const QByteArray &utf8Html);

// The text file a fetched page is attached as: "Source: ", "Title: " (when
// there is one), an empty line, the text and, when it was cut, a note of the
// uncut length; named after the title, else the address's host, + ".txt".
struct LinkAttachment {
    QString fileName;
    QString text;
};
LinkAttachment linkAttachment(const UrlFetchResult &page);

// Decides when the composer offers to fetch a pasted link: only a change
// that adds at least 8 characters at once (a paste, not typing), only the
// first address of the text, and each address once for the composer's life.
class LinkOffer {
public:
    // The address to offer after the text became `text`, or nothing.
    std::optional<QString> onTextChanged(const QString &text);

private:
    qsizetype m_lastLength = 0;
    QStringList m_offered;
};

inline const Provider<UrlFetchService> urlFetchServiceProvider{"urlFetchService", [](Ref &) {
    return std::make_unique<UrlFetchService>();
}};

} // namespace corvanell
