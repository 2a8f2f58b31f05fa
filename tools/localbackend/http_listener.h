#pragma once

#include "localbackend/http_message.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace corvanell::localbackend {

// A small HTTP/1.1 listener on 127.0.0.1: parses requests (Content-Length
// bodies, keep-alive), hands each to the handler and writes its answer.
class HttpListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpListener(Handler handler, QObject *parent = nullptr);
    ~HttpListener() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const;

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 16 * 1024 * 1024;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void write(QTcpSocket *socket, const HttpResponse &response, bool close);

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace corvanell::localbackend
