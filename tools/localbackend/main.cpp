// corvanell-localbackend: the loopback development backend.
//   corvanell-localbackend --port <n|0> --data <dir> [--token-ttl <seconds>]
//                          [--password-iterations <n>]
// Prints "url=http://127.0.0.1:<port>" and "anon_key=<jwt>" first, then log
// lines and the links it would have e-mailed.
#include "localbackend/local_backend_server.h"
#include "localbackend/log_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using corvanell::localbackend::LocalBackendServer;

namespace {

// Escaping the whole line also covers newlines inside it, so one call prints exactly one line.
// Text that was escaped before passes through unchanged, as it holds no control characters any
// more. The flush matters when stdout is a pipe: it is then buffered in blocks, and a waiting
// reader would not see the line.
void printLine(const QString &line) {
    std::fputs(corvanell::localbackend::escapedForLog(line).toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// Exit code 2 stands for an option value refused here, 1 for a server that could not start;
// otherwise the event loop's result is returned.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvanell-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvanell's loopback development backend (auth and tables)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: system-chosen)."),
                                        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for the database and signing secret."),
                                        QStringLiteral("dir"));
    // The default repeats the one in `LocalBackendServer::Options`; change both together.
    const QCommandLineOption ttlOption(QStringLiteral("token-ttl"), QStringLiteral("Access-token lifetime in seconds."),
                                       QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption iterationsOption(
        QStringLiteral("password-iterations"),
        QStringLiteral("PBKDF2 iterations for new password hashes (default 100000; test suites may lower it)."),
        QStringLiteral("n"), QString::number(LocalBackendServer::Options().passwordIterations));
    parser.addOptions({portOption, dataOption, ttlOption, iterationsOption});
    // Ends the process itself on --help or an unknown option.
    parser.process(app);

    LocalBackendServer::Options options;
    bool ok = false;
    // The range check comes before the cast: 65536 would wrap to 0 and silently mean a
    // system-chosen port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "corvanell-localbackend: --port must be a number from 0 to 65535\n");
        return 2;
    }
    options.port = quint16(port);
    options.dataDir = parser.value(dataOption);
    if (options.dataDir.isEmpty()) {
        std::fprintf(stderr, "corvanell-localbackend: --data <dir> is required\n");
        return 2;
    }
    options.tokenTtlSecs = parser.value(ttlOption).toInt(&ok);
    if (!ok || options.tokenTtlSecs <= 0) {
        std::fprintf(stderr, "corvanell-localbackend: --token-ttl must be a positive number of seconds\n");
        return 2;
    }

    options.passwordIterations = parser.value(iterationsOption).toInt(&ok);
    // Stricter than `start`, which accepts a single iteration.
    if (!ok || options.passwordIterations < 1000) {
        std::fprintf(stderr, "corvanell-localbackend: --password-iterations must be at least 1000\n");
        return 2;
    }

    // Connected ahead of `start`, so no signal goes unseen. The link is printed alone because the
    // log line emitted just before it already names type and address.
    LocalBackendServer server(options);
    QObject::connect(&server, &LocalBackendServer::logLine, &printLine);
    QObject::connect(&server, &LocalBackendServer::linkIssued,
                     [](const QString &link, const QString &, const QString &) { printLine(link); });
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "corvanell-localbackend: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Port and key are known only after `start`.
    printLine(QStringLiteral("url=") + server.url());
    printLine(QStringLiteral("anon_key=") + server.anonKey());
    return app.exec();
}
