#include "core/theme/app_fonts.h"

#include "core/utils/logger.h"
#include "core/utils/background.h"

#include <QFile>
#include <QFontDatabase>
#include <QResource>
#include <QSet>
#include <fontconfig/fontconfig.h>

namespace corvanell {

namespace {
const AppLogger appFontsLog("Fonts");

const QString kFontRoot = QStringLiteral(":/corvanell/fonts/");

struct FaceFile {
    const char *file;
    const char *family;
    QFont::Weight weight;
    bool italic;
};

// Every face the build may bundle (src/CMakeLists.txt), with what it holds.
constexpr FaceFile kFaces[] = {
    {"Inter-Regular.otf", "Inter", QFont::Normal, false},
    {"Inter-Medium.otf", "Inter", QFont::Medium, false},
    {"Inter-SemiBold.otf", "Inter", QFont::DemiBold, false},
    {"Inter-Bold.otf", "Inter", QFont::Bold, false},
    {"Inter-Italic.otf", "Inter", QFont::Normal, true},
    {"JetBrainsMono-Regular.ttf", "JetBrains Mono", QFont::Normal, false},
    {"JetBrainsMono-Medium.ttf", "JetBrains Mono", QFont::Medium, false},
    {"Fraunces_400Regular.ttf", "Fraunces", QFont::Normal, false},
    {"Fraunces_400Regular_Italic.ttf", "Fraunces", QFont::Normal, true},
    {"Fraunces_500Medium.ttf", "Fraunces", QFont::Medium, false},
    {"Fraunces_500Medium_Italic.ttf", "Fraunces", QFont::Medium, true},
    {"Fraunces_600SemiBold.ttf", "Fraunces", QFont::DemiBold, false},
    {"Fraunces_600SemiBold_Italic.ttf", "Fraunces", QFont::DemiBold, true},
};

// Fontconfig's weight for an OpenType weight class (100-900).
int fontconfigWeight(QFont::Weight weight) {
    switch (weight) {
    case QFont::Thin: return FC_WEIGHT_THIN;
    case QFont::ExtraLight: return FC_WEIGHT_EXTRALIGHT;
    case QFont::Light: return FC_WEIGHT_LIGHT;
    case QFont::Normal: return FC_WEIGHT_REGULAR;
    case QFont::Medium: return FC_WEIGHT_MEDIUM;
    case QFont::DemiBold: return FC_WEIGHT_DEMIBOLD;
    case QFont::Bold: return FC_WEIGHT_BOLD;
    case QFont::ExtraBold: return FC_WEIGHT_EXTRABOLD;
    case QFont::Black: return FC_WEIGHT_BLACK;
    }
    return FC_WEIGHT_REGULAR;
}

// The configuration being read in the background.
QFuture<void> &configurationLoad() {
    static QFuture<void> load;
    return load;
}

int registerFile(const QString &path) {
    // A font stored uncompressed is used where it lies in the executable,
    // not copied onto the heap.
    const QResource resource(path);
    if (resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
    return QFontDatabase::addApplicationFont(path);
}

BundledFont bundledFont(const FaceFile &f) {
    return {kFontRoot + QLatin1String(f.file), {QString::fromLatin1(f.family), f.weight, f.italic}};
}
} // namespace

QList<BundledFont> bundledFonts() {
    QList<BundledFont> fonts;
    for (const FaceFile &f : kFaces) {
        if (QFile::exists(kFontRoot + QLatin1String(f.file))) fonts.append(bundledFont(f));
    }
    return fonts;
}

bool systemHasFace(const FontFace &face) {
    // The current configuration is the one Qt's font database reads later:
    // its cache files are mapped once for both. Only the listing asked for
    // here is built, from the installed fonts alone (faces an application
    // registered are in another set).
    FcConfig *config = FcConfigGetCurrent();
    FcFontSet *installed = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
    if (!installed) return false;
    const QByteArray family = face.family.toUtf8();
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(face.weight));
    FcPatternAddInteger(pattern, FC_SLANT, face.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet *found = FcFontSetList(config, &installed, 1, pattern, objects);
    const bool has = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return has;
}

QStringList registerBundledFonts(const std::function<bool(const FontFace &)> &installed) {
    QStringList families;
    QSet<QString> seen;
    for (const FaceFile &f : kFaces) {
        // The system's copy is asked for first: whether a resource file is
        // there is read from the front of its data, which pages in 64 KiB of
        // the executable for every face, the ones the system has included.
        const BundledFont font = bundledFont(f);
        if (installed && installed(font.face)) continue;
        if (!QFile::exists(font.file)) continue;
        const int id = registerFile(font.file);
        if (id < 0) {
            appFontsLog.warning(QStringLiteral("Could not load font %1").arg(font.file));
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

void loadFontConfigurationInBackground() {
    QFuture<void> &load = configurationLoad();
    if (!load.isValid()) load = startInBackground([] { FcConfigGetCurrent(); });
}

QStringList registerAppFonts() {
    static const QStringList families = [] {
        if (QFuture<void> load = configurationLoad(); load.isValid()) load.waitForFinished();
        return registerBundledFonts(systemHasFace);
    }();
    return families;
}

} // namespace corvanell
