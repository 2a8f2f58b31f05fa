/*
 * Declares two small service interfaces, one for OneDrive files and one for OneNote pages, each
 * with an in-memory and a Graph implementation behind the same asynchronous calls. Listings and
 * searches may return entries without content, so callers take an id from them and pass it to
 * readFile or readPage for the text. Callers reach an implementation through the two providers and
 * need not know which one they hold.
 */
#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Both names are aliases of MsResult, not new types, so overloads cannot tell a OneDrive result
// from a OneNote one.
template <class T>
using OneDriveResult = MsResult<T>;
template <class T>
using OneNoteResult = MsResult<T>;

struct OneDriveFile {
    QString id;
    QString name;
    QString mimeType;
    qint64 size = 0;
    QDateTime lastModifiedDateTime;
    // Absent in Graph listings and for a seeded binary file; a successful readFile sets it. An
    // empty text means a file that was read and has nothing in it.
    std::optional<QString> content;

    // "[<id>] <name> (<size>)": "1023 B", "1.0 KB", "3.0 MB".
    QString toListLine() const;
};

// Arguments are taken by value because a coroutine copies them into its frame; a reference could
// dangle once the call has suspended.
class OneDriveBackend {
public:
    virtual ~OneDriveBackend() = default;
    virtual QCoro::Task<OneDriveResult<QList<OneDriveFile>>> listFiles(int limit, std::optional<QString> query) = 0;
    virtual QCoro::Task<OneDriveResult<OneDriveFile>> readFile(QString id) = 0;
};

class MockOneDriveBackend final : public OneDriveBackend {
public:
    explicit MockOneDriveBackend(Clock &clock);
    QCoro::Task<OneDriveResult<QList<OneDriveFile>>> listFiles(int limit, std::optional<QString> query) override;
    QCoro::Task<OneDriveResult<OneDriveFile>> readFile(QString id) override;

private:
    QList<OneDriveFile> m_files;
};

// Read access to OneDrive over Graph. Content is downloaded through the
// base's redirect-aware download: the signed storage link gets no token.
class RealOneDriveBackend final : public OneDriveBackend, private MsGraphBase {
public:
    RealOneDriveBackend(GraphTokenSource tokens, GraphSettings settings);
    QCoro::Task<OneDriveResult<QList<OneDriveFile>>> listFiles(int limit, std::optional<QString> query) override;
    QCoro::Task<OneDriveResult<OneDriveFile>> readFile(QString id) override;
};

struct OneNotePage {
    QString id;
    QString title;
    // Empty in Graph search results, and just the added text after a Graph append.
    QString content;
    QDateTime lastModifiedDateTime;

    // Returns a new page and leaves this one alone; the caller must assign the result for a change
    // to stick.
    OneNotePage copyWith(const QString &newContent, const QDateTime &now) const {
        return {id, title, newContent, now};
    }
};

class OneNoteBackend {
public:
    virtual ~OneNoteBackend() = default;
    virtual QCoro::Task<OneNoteResult<QList<OneNotePage>>> search(QString query) = 0;
    virtual QCoro::Task<OneNoteResult<OneNotePage>> readPage(QString id) = 0;
    virtual QCoro::Task<OneNoteResult<OneNotePage>> appendContent(QString content, QString pageId) = 0;
};

class MockOneNoteBackend final : public OneNoteBackend {
public:
    explicit MockOneNoteBackend(Clock &clock);
    QCoro::Task<OneNoteResult<QList<OneNotePage>>> search(QString query) override;
    QCoro::Task<OneNoteResult<OneNotePage>> readPage(QString id) override;
    QCoro::Task<OneNoteResult<OneNotePage>> appendContent(QString content, QString pageId) override;

private:
    // Held by reference, so the clock must outlive the backend.
    Clock &m_clock;
    QList<OneNotePage> m_pages;
};

// The Graph base is inherited privately, so token and request helpers stay out of callers' reach.
class RealOneNoteBackend final : public OneNoteBackend, private MsGraphBase {
public:
    RealOneNoteBackend(GraphTokenSource tokens, GraphSettings settings);
    QCoro::Task<OneNoteResult<QList<OneNotePage>>> search(QString query) override;
    QCoro::Task<OneNoteResult<OneNotePage>> readPage(QString id) override;
    QCoro::Task<OneNoteResult<OneNotePage>> appendContent(QString content, QString pageId) override;
};

// A text for a Graph OData string literal inside a URL: single quotes
// doubled, then percent-encoded as a URI component.
QString graphStringLiteral(const QString &text);

// A namespace-scope const has internal linkage by default; extern makes all users share one
// provider.
extern const Provider<OneDriveBackend> onedriveBackendProvider;
extern const Provider<OneNoteBackend> onenoteBackendProvider;

} // namespace corvanell
