#include "core/theme/app_fonts.h"

#include "core/utils/logger.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>
#include <QSet>

namespace corvanell {

namespace {
const AppLogger log("Fonts");
} // namespace

QStringList registerAppFonts() {
    static QStringList families;
    static bool done = false;
    if (done) return families;
    done = true;
    QSet<QString> seen;
    QDirIterator it(QStringLiteral(":/corvanell/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A font stored uncompressed is used where it lies in the executable,
        // not copied onto the heap.
        const QResource resource(path);
        const int id = resource.compressionAlgorithm() == QResource::NoCompression && resource.data()
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), resource.size()))
                           : QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            log.warning(QStringLiteral("Could not load font %1").arg(path));
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!seen.contains(family)) {
                seen.insert(family);
                families.append(family);
            }
        }
    }
    families.sort();
    return families;
}

} // namespace corvanell
