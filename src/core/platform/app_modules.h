#pragma once

#include <QString>
#include <QStringList>

namespace corvanell {

// The app's own shared-library modules: features whose libraries a start
// never needs (the keyring client, the PDF renderer, the office-file unzipper)
// live in modules loaded on first use, so the dynamic loader does not map
// them at every start.
//
// A module named "corvanell_x" is the file "corvanell_x.so", looked up in
// `appModuleDirs()` in order. Each exports one plain C function, its entry,
// taking the interface version the app was built with and giving a pointer
// to the module's one instance of the interface (nullptr for another
// version). A loaded module stays loaded for the life of the process.
//
// Thread-safe: attachments are decoded on worker threads.
struct AppModuleEntry {
    void *(*entry)(int version) = nullptr;
    QString path;   // the file that was loaded
    QString error;  // why nothing was loaded; empty on success
};

// Where modules are looked for: beside the executable; the installed module
// folder (<prefix>/<libdir>/corvanell, found from the executable's folder);
// and, for an executable inside the build tree (tests, benchmarks), the build
// tree's module folder.
QStringList appModuleDirs();

// A helper program installed beside the modules (the PDF worker): the first
// file named `fileName` in `appModuleDirs()`. Empty when there is none; the
// failure is logged (tag "AppModules") and described in `error`.
QString findAppProgram(const QString &fileName, QString *error);

// Loads `name` (cached after the first success) and resolves `entrySymbol`.
// A failure is logged (tag "AppModules") and described in `error`.
AppModuleEntry loadAppModule(const QString &name, const char *entrySymbol);

// Logs a module failure under "AppModules".
void reportAppModuleFailure(const QString &text);

// The interface instance of a module: loads it and calls its entry with
// `version`. Nullptr, with `error` set and logged, when either fails.
template <class Interface>
Interface *appModuleInstance(const QString &name, const char *entrySymbol, int version, QString *error) {
    const AppModuleEntry loaded = loadAppModule(name, entrySymbol);
    if (!loaded.entry) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    auto *instance = static_cast<Interface *>(loaded.entry(version));
    if (!instance) {
        const QString text = QStringLiteral("module %1 (%2) does not offer interface version %3")
                                 .arg(name, loaded.path)
                                 .arg(version);
        if (error) *error = text;
        reportAppModuleFailure(text);
    }
    return instance;
}

// Tests: look for modules only in `dirs` while this object lives (an empty
// folder stands for a broken installation).
class ScopedAppModuleDirs {
public:
    explicit ScopedAppModuleDirs(QStringList dirs);
    ~ScopedAppModuleDirs();
    ScopedAppModuleDirs(const ScopedAppModuleDirs &) = delete;
    ScopedAppModuleDirs &operator=(const ScopedAppModuleDirs &) = delete;

private:
    QStringList m_previous;
    bool m_hadPrevious;
};

} // namespace corvanell
