// MCP tool calls and connections through the connection manager.
//
// - A call of the reference server's "echo" tool (the npm server "everything"
//   in SSE mode on loopback) through `McpConnectionManager::callTool`, beside
//   the same call made by a bare socket exchange (the stream read and the
//   request posted by hand): the difference is what the client and manager
//   add to the server's own time.
// - The same call against the in-process scripted server, whose answer costs
//   next to nothing: the whole of our side plus loopback.
// - Connecting to a server that lists 100 tools (whole, and in pages of 10),
//   with the longest stretch the UI thread stayed away from its loop.
#include "core/storage/local_storage_service.h"
#include "features/integrations/services/mcp_connection_manager.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/mcp_reference_server.h"
#include "support/scripted_mcp_server.h"
#include "ui_stall_meter.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>

using namespace corvanell;
using corvanell::bench::UiStallMeter;
using corvanell::bench::UiStallTally;

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    World() {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        container = std::make_unique<Container>();
        // Retry pauses pass at once; the calls themselves run on real sockets.
        container->overrideWith(clockProvider, [](Ref &) -> std::unique_ptr<Clock> {
            return std::make_unique<test::ManualClock>();
        });
        test::await(container->read(localStorageProvider).initialize());
    }
    ~World() { container->dispose(); }
    McpConnectionManager &manager() { return container->read(mcpConnectionManagerProvider); }
    bool add(const QString &id, const QString &url) {
        McpServerConfig c;
        c.id = id;
        c.displayName = id;
        c.serverUrl = url;
        manager().addServer(c);
        return test::await(manager().connectServer(id));
    }
};

// The reference server, started once for the whole run.
test::McpReferenceServer *referenceServer() {
    static std::unique_ptr<test::McpReferenceServer> server;
    static bool tried = false;
    if (!tried) {
        tried = true;
        server = std::make_unique<test::McpReferenceServer>();
        if (!server->start()) {
            fprintf(stderr, "MCP reference server: %s\n", qPrintable(server->errorText()));
            server.reset();
        }
    }
    return server.get();
}

// The smallest MCP exchange by hand over two loopback sockets, blocking: the
// SSE stream on one, the posted requests (kept alive) on the other.
class BareExchange {
public:
    bool open(quint16 port) {
        m_port = port;
        m_stream.connectToHost(QHostAddress::LocalHost, port);
        if (!m_stream.waitForConnected(5000)) return false;
        m_stream.write("GET /sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        const QByteArray endpoint = nextEvent("endpoint");
        if (endpoint.isEmpty()) return false;
        m_endpoint = endpoint.trimmed();
        m_post.connectToHost(QHostAddress::LocalHost, port);
        if (!m_post.waitForConnected(5000)) return false;
        const QJsonObject init{{"protocolVersion", "2024-11-05"},
                               {"capabilities", QJsonObject{}},
                               {"clientInfo", QJsonObject{{"name", "bench"}, {"version", "1"}}}};
        if (request("initialize", init).isEmpty()) return false;
        return post(QJsonObject{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    // The "result" of one request, or an empty object.
    QJsonObject request(const QString &method, const QJsonObject &params) {
        const int id = ++m_nextId;
        if (!post(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})) return {};
        for (;;) {
            const QByteArray data = nextEvent("message");
            if (data.isEmpty()) return {};
            const QJsonObject message = QJsonDocument::fromJson(data).object();
            if (message.value("id").toInt() == id) return message.value("result").toObject();
        }
    }

private:
    bool post(const QJsonObject &message) {
        const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        m_post.write("POST " + m_endpoint + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The answer is a short "202 Accepted"; read it whole before the next post.
        QByteArray in;
        for (;;) {
            const qsizetype head = in.indexOf("\r\n\r\n");
            if (head >= 0) {
                const QByteArray headers = in.left(head).toLower();
                const qsizetype at = headers.indexOf("content-length:");
                if (at >= 0) {
                    const int length = headers.mid(at + 15, headers.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                    if (in.size() >= head + 4 + length) return headers.startsWith("http/1.1 2");
                } else if (in.endsWith("0\r\n\r\n")) {
                    return headers.startsWith("http/1.1 2");
                }
            }
            if (!m_post.waitForReadyRead(5000)) return false;
            in += m_post.readAll();
        }
    }
    // The data of the next stream event of that name (the stream's chunked
    // framing is stripped by looking for "event:" and "data:" lines only).
    QByteArray nextEvent(const QByteArray &name) {
        for (;;) {
            qsizetype end;
            while ((end = m_buffer.indexOf("\n\n")) < 0) {
                if (!m_stream.waitForReadyRead(5000)) return {};
                m_buffer += m_stream.readAll();
                m_buffer.replace("\r\n", "\n");
            }
            const QByteArray block = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            QByteArray event = "message", data;
            for (const QByteArray &line : block.split('\n')) {
                if (line.startsWith("event:")) event = line.mid(6).trimmed();
                else if (line.startsWith("data:")) data += line.mid(5).trimmed();
            }
            if (event == name && !data.isEmpty()) return data;
        }
    }

    quint16 m_port = 0;
    QTcpSocket m_stream;
    QTcpSocket m_post;
    QByteArray m_endpoint;
    QByteArray m_buffer;
    int m_nextId = 0;
};

const QJsonObject kEchoArguments{{"message", "hello from the bench"}};

void BM_EchoThroughManager(benchmark::State &state) {
    auto *server = referenceServer();
    if (!server) return state.SkipWithError("the reference server did not start");
    World w;
    if (!w.add("everything", server->sseUrl())) return state.SkipWithError("no connection");
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const McpCallOutcome out = test::await(w.manager().callTool("everything", "echo", kEchoArguments));
        times.push_back(t.nsecsElapsed() / 1e6);
        if (out.failed) return state.SkipWithError(qPrintable(out.text));
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_EchoThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

void BM_EchoByBareExchange(benchmark::State &state) {
    auto *server = referenceServer();
    if (!server) return state.SkipWithError("the reference server did not start");
    BareExchange bare;
    if (!bare.open(server->port())) return state.SkipWithError("bare exchange did not open");
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QJsonObject result = bare.request("tools/call", {{"name", "echo"}, {"arguments", kEchoArguments}});
        times.push_back(t.nsecsElapsed() / 1e6);
        if (result.value("content").toArray().isEmpty()) return state.SkipWithError("no content");
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_EchoByBareExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

void BM_CallAgainstScriptedServer(benchmark::State &state) {
    test::ScriptedMcpServer server;
    server.listen();
    server.setTools({QJsonObject{{"name", "echo"}, {"description", "d"}, {"inputSchema", QJsonObject{{"type", "object"}}}}});
    server.onCall([](const QString &, const QJsonObject &args) {
        return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", args.value("message")}}}}};
    });
    World w;
    if (!w.add("scripted", server.sseUrl())) return state.SkipWithError("no connection");
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const McpCallOutcome out = test::await(w.manager().callTool("scripted", "echo", kEchoArguments));
        times.push_back(t.nsecsElapsed() / 1e6);
        if (out.failed) return state.SkipWithError(qPrintable(out.text));
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_CallAgainstScriptedServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

// Connecting (stream, handshake, tool list) to a server of 100 tools, then
// disconnecting; range(0) is the page size of the list (0: one page).
void BM_ConnectHundredTools(benchmark::State &state) {
    test::ScriptedMcpServer server;
    server.listen();
    QList<QJsonObject> tools;
    for (int i = 0; i < 100; ++i)
        tools << QJsonObject{{"name", QStringLiteral("tool_%1").arg(i)},
                             {"description", QStringLiteral("Does thing number %1.\nMore detail follows.").arg(i)},
                             {"inputSchema", QJsonObject{{"type", "object"},
                                                         {"properties", QJsonObject{{"q", QJsonObject{{"type", "string"}}}}}}}};
    server.setTools(tools, int(state.range(0)));
    World w;
    McpServerConfig c;
    c.id = "hundred";
    c.displayName = "Hundred";
    c.serverUrl = server.sseUrl();
    w.manager().addServer(c);
    std::vector<double> times;
    UiStallTally stalls;
    for (auto _ : state) {
        UiStallMeter meter;
        QElapsedTimer t;
        t.start();
        const bool ok = test::await(w.manager().connectServer("hundred"));
        times.push_back(t.nsecsElapsed() / 1e6);
        meter.stop();
        stalls.add(meter);
        if (!ok || w.manager().find("hundred")->tools.size() != 100) return state.SkipWithError("connect failed");
        state.PauseTiming();
        test::await(w.manager().disconnectServer("hundred"));
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    stalls.report(state);
}
BENCHMARK(BM_ConnectHundredTools)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
