#pragma once

#include "core/network/http_types.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanell {

struct HttpClientOptions {
    QUrl baseUrl;                               // empty: callers pass absolute addresses
    std::chrono::milliseconds connectTimeout{0};  // 0: none of our own
    std::chrono::milliseconds receiveTimeout{0};  // longest silence after the request went out
    HttpHeaders defaultHeaders;
};

// Hooks around every request of one client, run in the order they were added.
struct HttpInterceptor {
    std::function<void(HttpRequest &)> onRequest;
    std::function<void(const HttpRequest &, const HttpResponse &)> onResponse;
    std::function<void(const HttpRequest &, const HttpError &)> onError;
};

// The response of a request, or its failure.
using HttpOutcomeOf = Result<HttpResponse, HttpError>;

// A configured HTTP client over QNetworkAccessManager: base address, default
// headers, time-outs and interceptors. Every failure (status outside
// 200-299, connection failure, time-out) reaches the interceptors, then comes
// back from `fetch` as its `HttpError`.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options = {}, QObject *parent = nullptr);
    ~HttpClient() override;

    const HttpClientOptions &options() const { return m_options; }
    void addInterceptor(HttpInterceptor interceptor);

    // The address a request goes to: its path against the base address, with its query.
    QUrl resolve(const HttpRequest &request) const;

    // Never throws for the exchange's own failures (`HttpRequest::to`,
    // `HttpRequest::withJson` build the request).
    QCoro::Task<HttpOutcomeOf> fetch(HttpRequest request);

private:
    HttpClientOptions m_options;
    QNetworkAccessManager m_network;
    std::vector<HttpInterceptor> m_interceptors;
};

} // namespace corvanell
