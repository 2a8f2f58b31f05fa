#pragma once

#include <QString>

namespace corvanell {

// The app's data is for its user only: folders 0700, files 0600.

// Makes `folder` (with any missing parents) and limits the folder itself to
// its owner. False when it cannot be made.
bool makePrivateFolder(const QString &folder);

// Before SQLite opens the database at `path`: creates the file empty with
// mode 0600 when it is missing, and narrows it and any "-wal" and "-shm"
// beside it to 0600. SQLite gives the journal files it makes later the
// database file's mode.
void preparePrivateDatabaseFile(const QString &path);

} // namespace corvanell
