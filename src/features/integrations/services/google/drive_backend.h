#pragma once

#include "features/integrations/services/google/google_api.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

struct DriveFile {
    QString id;
    QString name;
    QString mimeType;  // "" when the service gave none
    qint64 size = 0;   // 0 when the service gave none
    QDateTime modifiedTime;
    std::optional<QString> content;  // only after a read of a file with a text form

    // "[<id>] <name> (<size>, <mime type>)".
    QString toListLine() const;
};

template <class T>
using DriveBackendResult = GoogleResult<T>;

// Read-only access to the user's Google Drive. No operation throws.
class DriveBackend {
public:
    virtual ~DriveBackend() = default;
    virtual QCoro::Task<DriveBackendResult<QList<DriveFile>>> listFiles(int limit, std::optional<QString> search) = 0;
    virtual QCoro::Task<DriveBackendResult<DriveFile>> readFile(QString id) = 0;
};

// Four seeded files, for when no Google client is configured.
class MockDriveBackend final : public DriveBackend {
public:
    explicit MockDriveBackend(Clock &clock);

    QCoro::Task<DriveBackendResult<QList<DriveFile>>> listFiles(int limit, std::optional<QString> search) override;
    QCoro::Task<DriveBackendResult<DriveFile>> readFile(QString id) override;

private:
    Clock &m_clock;
    QList<DriveFile> m_files;
};

// The Google Drive REST API (v3).
class RealDriveBackend final : public DriveBackend, private google::GoogleRestBase {
public:
    // The most text a read takes from Drive; a larger file is refused
    // rather than loaded whole into memory and into a model's context.
    static constexpr qint64 kMaxReadBytes = 2 * 1024 * 1024;

    RealDriveBackend(OAuthTokenService &tokens, OAuthProviderConfig config, std::unique_ptr<HttpClient> http,
                     Clock &clock, qint64 maxReadBytes = kMaxReadBytes);

    QCoro::Task<DriveBackendResult<QList<DriveFile>>> listFiles(int limit, std::optional<QString> search) override;
    QCoro::Task<DriveBackendResult<DriveFile>> readFile(QString id) override;

    // The Drive search expression for names containing `text`.
    static QString nameQuery(const QString &text);

private:
    qint64 m_maxReadBytes;
};

extern const Provider<DriveBackend> driveBackendProvider;

} // namespace corvanell
