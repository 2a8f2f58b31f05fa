#pragma once

#include <QString>

namespace corvanell {

// The list line of a stored file in the Drive and OneDrive tools:
// "[<id>] <name> (<details>)".
QString fileListLine(const QString &id, const QString &name, const QString &details);

// A file size for people: "<n> B" below 1024 bytes, "<n.n> KB" below 1 MiB,
// else "<n.n> MB" ("1023 B", "1.0 KB", "3.0 MB").
QString fileSizeText(qint64 bytes);

} // namespace corvanell
