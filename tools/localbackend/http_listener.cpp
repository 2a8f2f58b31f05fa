#include "localbackend/http_listener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace corvanell::localbackend {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray withoutLineBreaks(QByteArray value) {
    value.replace('\r', "");
    value.replace('\n', "");
    return value;
}

} // namespace

HttpListener::HttpListener(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpListener::onNewConnection);
}

HttpListener::~HttpListener() {
    m_server.close();
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it) {
        QTcpSocket *socket = *it;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpListener::listen(quint16 port, QString *error) {
    if (m_server.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

quint16 HttpListener::port() const { return m_server.serverPort(); }

void HttpListener::onNewConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpListener::write(QTcpSocket *socket, const HttpResponse &response, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto &h : response.headers)
        out += withoutLineBreaks(h.first) + ": " + withoutLineBreaks(h.second) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    if (close) socket->disconnectFromHost();
}

void HttpListener::onReadyRead(QTcpSocket *socket) {
    if (!m_buffers.contains(socket)) return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();

    while (socket->state() == QAbstractSocket::ConnectedState) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > maxHeaderBytes) {
                write(socket, HttpResponse::error(431, "request_header_fields_too_large", "Request headers are too large"), true);
                buffer.clear();
            }
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            write(socket, HttpResponse::error(400, "bad_request", "Malformed request line"), true);
            buffer.clear();
            return;
        }
        HttpRequest request;
        request.method = requestLine[0].toUpper();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (request.headers.contains(name))
                request.headers[name] += ", " + value;
            else
                request.headers.insert(name, value);
        }
        if (request.headers.contains("transfer-encoding")) {
            write(socket, HttpResponse::error(411, "length_required", "Send the body with a Content-Length"), true);
            buffer.clear();
            return;
        }
        bool lengthOk = true;
        const qint64 length = request.headers.contains("content-length")
                                  ? request.header("content-length").toLongLong(&lengthOk)
                                  : 0;
        if (!lengthOk || length < 0) {
            write(socket, HttpResponse::error(400, "bad_request", "Invalid Content-Length"), true);
            buffer.clear();
            return;
        }
        if (length > maxBodyBytes) {
            write(socket, HttpResponse::error(413, "payload_too_large", "Request body is too large"), true);
            buffer.clear();
            return;
        }
        if (buffer.size() < headerEnd + 4 + length) return;  // wait for the rest of the body
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const QByteArray target = requestLine[1];
        const qsizetype q = target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
        if (q >= 0) request.query = parseUrlEncoded(target.mid(q + 1));

        const bool close = request.header("connection").toLower().contains("close") || requestLine[2] == "HTTP/1.0";
        write(socket, m_handler(request), close);
        if (close) {
            buffer.clear();
            return;
        }
    }
}

} // namespace corvanell::localbackend
