/*
 * Finds the app's modules and helper programs on disk and loads modules on demand. A lookup walks
 * the folders of appModuleDirs() in order and takes the first file that exists; loadAppModule
 * opens that file once, keeps it in a table by path and resolves the entry on each call. One mutex
 * guards the table and the folder override. It is not recursive, so the search, which locks it
 * briefly, must be over before the table is locked.
 */
#include "core/platform/app_modules.h"

#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <memory>
#include <optional>

namespace corvanell {

namespace {

const AppLogger appModulesLog("AppModules");

QMutex &mutex() {
    static QMutex m;
    return m;
}

// Modules loaded so far, by file.
// The loaded modules, by file. Never destroyed, like the modules: their
// objects may be used until the process ends, after static destructors.
QHash<QString, QLibrary *> &loaded() {
    static auto *libraries = new QHash<QString, QLibrary *>;
    return *libraries;
}

// While this holds a list, the list replaces the whole search, even when it is empty. Callers hold
// mutex().
std::optional<QStringList> &overrideDirs() {
    static std::optional<QStringList> dirs;
    return dirs;
}

QString executableDir() {
    // applicationDirPath() needs an application object; before there is one, the running program's
    // link in /proc gives the folder.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool isInside(const QString &path, const QString &folder) {
    const QString root = QDir::cleanPath(folder);
    // The added slash keeps siblings out: /build/app2 is not inside /build/app, while
    // /build/app/bin is. The comparison is of text, so links must be resolved by the caller.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QStringList appModuleDirs() {
    {
        const QMutexLocker lock(&mutex());
        if (overrideDirs()) return *overrideDirs();
    }
    const QString exeDir = QDir::cleanPath(executableDir());
    QStringList dirs{exeDir};
    // The clean path takes out ".." steps: /opt/x/bin with ../lib/m gives /opt/x/lib/m, which also
    // lets the duplicate test below compare plain text.
    const QString installed =
        QDir::cleanPath(exeDir + QLatin1Char('/') + QStringLiteral(CORVANELL_MODULE_DIR_FROM_BIN));
    if (!dirs.contains(installed)) dirs.append(installed);
    // Empty when the folder does not exist. That case must be excluded below, because an empty
    // root would make isInside() true for every absolute path.
    const QString buildRoot = QFileInfo(QStringLiteral(CORVANELL_BUILD_ROOT)).canonicalFilePath();
    const QString buildModules = QDir::cleanPath(QStringLiteral(CORVANELL_BUILD_MODULE_DIR));
    if (!buildRoot.isEmpty() && isInside(QFileInfo(exeDir).canonicalFilePath(), buildRoot) &&
        !dirs.contains(buildModules))
        dirs.append(buildModules);
    return dirs;
}

namespace {

// The first `fileName` in the module folders, or empty with `dirs` set to
// where it was looked for.
QString locate(const QString &fileName, QStringList *dirs) {
    *dirs = appModuleDirs();
    for (const QString &dir : std::as_const(*dirs)) {
        const QString candidate = dir + QLatin1Char('/') + fileName;
        // The first file that exists ends the search; if it then fails to load, later folders are
        // not tried.
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return {};
}

} // namespace

QString findAppProgram(const QString &fileName, QString *error) {
    QStringList dirs;
    const QString path = locate(fileName, &dirs);
    if (path.isEmpty()) {
        const QString text =
            QStringLiteral("program %1 not found (looked in %2)").arg(fileName, dirs.join(QStringLiteral(", ")));
        if (error) *error = text;
        reportAppModuleFailure(text);
    }
    return path;
}

AppModuleEntry loadAppModule(const QString &name, const char *entrySymbol) {
    const QString file = name + QStringLiteral(".so");
    QStringList dirs;
    AppModuleEntry result;
    result.path = locate(file, &dirs);
    if (result.path.isEmpty()) {
        result.error = QStringLiteral("module %1 not found (looked in %2)").arg(file, dirs.join(QStringLiteral(", ")));
        reportAppModuleFailure(result.error);
        return result;
    }
    // Held through loading and resolving, so two threads asking for the same module do not both
    // load it.
    const QMutexLocker lock(&mutex());
    // The key is the path found, not the name, so a module of the same name found under an
    // override gets its own entry.
    QLibrary *library = loaded().value(result.path);
    if (!library) {
        auto fresh = std::make_unique<QLibrary>(result.path);
        // A failed load is not remembered: the fresh library object is freed on return and the
        // next call tries again.
        if (!fresh->load()) {
            result.error = QStringLiteral("module %1 could not be loaded: %2").arg(result.path, fresh->errorString());
            reportAppModuleFailure(result.error);
            return result;
        }
        // Never unloaded: its objects live as long as the process.
        library = fresh.release();
        loaded().insert(result.path, library);
    }
    result.entry = reinterpret_cast<void *(*)(int)>(library->resolve(entrySymbol));
    // The module stays loaded and in the table even without this symbol, so another symbol can
    // still be asked for.
    if (!result.entry) {
        result.error = QStringLiteral("module %1 has no entry %2").arg(result.path, QString::fromLatin1(entrySymbol));
        reportAppModuleFailure(result.error);
    }
    return result;
}

void reportAppModuleFailure(const QString &text) { appModulesLog.error(text); }

ScopedAppModuleDirs::ScopedAppModuleDirs(QStringList dirs) {
    const QMutexLocker lock(&mutex());
    // Kept apart from the list because an empty list is a valid override. Nested objects each put
    // back what they found, so they must end in reverse order of creation.
    m_hadPrevious = overrideDirs().has_value();
    if (m_hadPrevious) m_previous = *overrideDirs();
    overrideDirs() = std::move(dirs);
}

ScopedAppModuleDirs::~ScopedAppModuleDirs() {
    const QMutexLocker lock(&mutex());
    if (m_hadPrevious)
        overrideDirs() = m_previous;
    else
        overrideDirs().reset();
}

} // namespace corvanell
