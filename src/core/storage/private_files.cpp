/*
 * Creates storage folders and the database file with owner-only modes and narrows existing files;
 * the folder call reports failure, the file call does not.
 */
#include "core/storage/private_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanell {

bool makePrivateFolder(const QString &folder) {
    if (!QDir().mkpath(folder)) return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

void preparePrivateDatabaseFile(const QString &path) {
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = file + suffix;
        struct stat st {};
        // lstat looks at the name itself, so a symlink fails S_ISREG and a missing file is
        // skipped.
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
            ::chmod(name.constData(), 0600);
    }
}

} // namespace corvanell
