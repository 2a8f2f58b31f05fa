#pragma once

// The interface between the office-file extractor and the office module
// (corvanell_office.so), which holds the ZIP reader and the libraries it
// pulls in. Only Qt and the standard library here: the module builds against
// this header alone.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <variant>

namespace corvanell {

// An archive held in memory, read one entry at a time. Used on one thread at
// a time.
class ZipArchive {
public:
    virtual ~ZipArchive() = default;
    // Empty when the archive opened; else why not.
    virtual QString error() const = 0;
    // Moves to the first entry, in archive order, that `matches` its name.
    virtual bool seek(const std::function<bool(const QString &)> &matches) = 0;
    // The current entry's unpacked bytes, read in chunks and given up once
    // past `limit` bytes whatever size the archive claims; or why they could
    // not be read.
    virtual std::variant<QByteArray, QString> readCurrent(qint64 limit) = 0;
};

class ZipModule {
public:
    // Never null: an archive that could not be opened carries its error.
    virtual std::unique_ptr<ZipArchive> open(const QByteArray &bytes) = 0;

protected:
    ~ZipModule() = default;  // the module's own instance, never deleted
};

inline constexpr int kZipModuleVersion = 1;
inline constexpr const char *kZipModuleName = "corvanell_office";
// extern "C" void *corvanell_office_module(int version): the module's
// ZipModule, or nullptr for another version.
inline constexpr const char *kZipModuleEntry = "corvanell_office_module";

} // namespace corvanell
