#include "app/first_frame_warmup.h"
#include "app/startup.h"
#include "core/theme/app_fonts.h"

#include "support/async.h"
#include "support/temp_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_ft_p.h>
#include <QtGui/private/qfontengine_p.h>
#include <gtest/gtest.h>

using namespace corvanell;

namespace {

QFont font(const QString &family, int pixelSize, int weight = QFont::Normal, bool italic = false) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

FirstFrameRecord sample() {
    FirstFrameRecord record;
    // Characters beyond the basic plane travel as surrogate pairs.
    record.texts.append({font("Inter", 14, QFont::DemiBold), QStringLiteral(" Sginé") + QString::fromUcs4(U"\U0001F600")});
    record.texts.append({font("Fraunces", 52, QFont::Medium, true), QStringLiteral("aehlnostuy")});
    record.texts.append({font("Inter", 12), QString()});  // measured, nothing drawn
    record.texts.append({font("Inter", 11), QStringLiteral("Later"), false});  // only hidden items use it
    record.shadows.append({0, 0, 32, 5, qRgba(21, 20, 90, 140)});
    record.shadows.append({0, 30, 16, 3, qRgba(0, 0, 0, 64)});
    record.icons.append({QStringLiteral("qrc:/qt/qml/Corvanell/assets/branding/solvane/logo.svg"), {}, QSizeF(40, 40), 1.0, 0, false});
    record.icons.append({{}, QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                            R"(<path d="M4 12h16" stroke="#000" stroke-width="2"/></svg>)"),
                         QSizeF(22.5, 22.5), 2.0, qRgba(255, 216, 158, 255), true});
    return record;
}

// The engine that lays out Latin text in `f` on this thread.
QFontEngine *engineOf(const QFont &f) {
    QFontEngine *engine = QFontPrivate::get(f)->engineForScript(QChar::Script_Latin);
    if (engine && engine->type() == QFontEngine::Multi) engine = static_cast<QFontEngineMulti *>(engine)->engine(0);
    return engine;
}

} // namespace

TEST(FirstFrameRecordTest, RoundTripsThroughItsStoredForm) {
    test::TempHome home;
    const FirstFrameRecord record = sample();
    const auto decoded = FirstFrameRecord::decode(record.encode(QStringLiteral("1.0/6.4.2")), QStringLiteral("1.0/6.4.2"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, record);
    EXPECT_EQ(decoded->texts.at(1).font.italic(), true);
    EXPECT_EQ(decoded->texts.at(3).drawn, false);

    // Through the cache folder, which does not exist yet.
    const QString path = firstFrameRecordPath();
    EXPECT_TRUE(path.startsWith(home.path()));
    EXPECT_FALSE(readFirstFrameRecord(path).has_value());
    ASSERT_TRUE(writeFirstFrameRecord(record, path));
    const auto read = readFirstFrameRecord(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, record);
    // Small enough to read at every start.
    EXPECT_LT(QFileInfo(path).size(), 4096);
}

TEST(FirstFrameRecordTest, AStaleCutAlteredOrImplausibleRecordIsIgnored) {
    const QString version = QStringLiteral("1.0/6.4.2");
    const QByteArray good = sample().encode(version);
    FirstFrameRecord huge = sample();
    huge.shadows.append({5000, 0, 32, 5, 0xff000000});  // no shadow item asks for this
    FirstFrameRecord giant = sample();
    giant.texts.append({font("Inter", 4000), QStringLiteral("x")});
    FirstFrameRecord outside = sample();
    outside.icons.append({QStringLiteral("file:///etc/hostname"), {}, QSizeF(24, 24), 1.0, 0, false});
    QByteArray altered = good;
    altered[altered.size() / 2] = char(altered.at(altered.size() / 2) ^ 0x10);

    const struct {
        const char *name;
        QByteArray bytes;
        QString version;
    } cases[] = {
        {"another version", good, QStringLiteral("1.1/6.4.2")},
        {"another toolkit", good, QStringLiteral("1.0/6.5.0")},
        {"cut short", good.left(good.size() - 7), version},
        {"one bit changed", altered, version},
        {"empty", QByteArray(), version},
        {"not a record", QByteArray("first-frame\n").repeated(40), version},
        {"a trailing byte", good + 'x', version},
        {"an oversized shadow", huge.encode(version), version},
        {"an oversized font", giant.encode(version), version},
        {"an icon that is not the app's", outside.encode(version), version},
        {"far too large", QByteArray(300 * 1024, 'x'), version},
    };
    for (const auto &c : cases) EXPECT_FALSE(FirstFrameRecord::decode(c.bytes, c.version).has_value()) << c.name;

    // Unreadable files are no record either.
    test::TempHome home;
    const QString path = firstFrameRecordPath();
    QDir().mkpath(path);  // a folder where the file should be
    EXPECT_FALSE(readFirstFrameRecord(path).has_value());
    EXPECT_FALSE(writeFirstFrameRecord(sample(), path));
}

TEST(FirstFrameWarmupTest, ReplayMakesTheShadowsTheFontEnginesAndTheirGlyphs) {
    registerAppFonts();
    ShadowImageCache::clear();
    VectorIconCache::clear();
    // A size no other test in this process draws, so its engine starts cold.
    const FirstFrameRecord::Text text{font("Inter", 23, QFont::DemiBold), QStringLiteral("Sign up")};
    FirstFrameRecord record;
    record.texts = {text};
    record.shadows = sample().shadows;
    record.icons = sample().icons;

    FirstFrameWarmup warmup(record);
    bool finished = false;
    QObject::connect(&warmup, &FirstFrameWarmup::textFinished, [&] { finished = true; });
    warmup.start();
    EXPECT_FALSE(warmup.textDone());  // the text waits for the event loop
    ASSERT_TRUE(test::spinUntil(
        [&] { return finished && ShadowImageCache::size() == 2 && VectorIconCache::size() == 2; }));
    EXPECT_TRUE(ShadowImageCache::keys().contains(record.shadows.at(0)));
    // The tinted icon at twice the pixels, its stroke in the tint.
    const QImage icon = VectorIconCache::image(record.icons.at(1));
    EXPECT_EQ(icon.size(), QSize(45, 45));
    EXPECT_EQ(icon.pixelColor(22, 22).rgba(), qRgba(255, 216, 158, 255));
    EXPECT_EQ(qAlpha(icon.pixel(22, 5)), 0);

    // A text item's copy of the font finds the engine the warm-up made, and
    // in it each glyph already rendered at every sub-pixel position text is
    // drawn at: the raster engine draws straight from these.
    QFontEngine *engine = engineOf(QFont(text.font));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->type(), QFontEngine::Freetype);
    auto *freetype = static_cast<QFontEngineFT *>(engine);
    const QFontEngineFT::QGlyphSet *glyphs = freetype->loadGlyphSet(QTransform());
    ASSERT_NE(glyphs, nullptr);
    const QList<quint32> indexes = QRawFont::fromFont(text.font).glyphIndexesForString(QStringLiteral("Signup"));
    ASSERT_EQ(indexes.size(), 6);
    // Quarters of a pixel; a position just short of the next pixel counts
    // as a quarter of its own (1.0) rather than as 0.
    const int wanted = engine->supportsHorizontalSubPixelPositions() ? 4 : 1;
    for (const quint32 index : indexes) {
        int found = 0;
        for (const qreal x : {0.0, 0.25, 0.5, 0.75, 1.0})
            found += glyphs->getGlyph(index, QFixedPoint(QFixed::fromReal(x), 0)) != nullptr;
        EXPECT_GE(found, wanted) << index;
    }
}

TEST(FirstFrameWarmupTest, AFontOnlyHiddenItemsUseIsLaidOutButNotDrawn) {
    registerAppFonts();
    // Sizes no other test in this process draws.
    const FirstFrameRecord::Text shown{font("Inter", 25), QStringLiteral("Agents")};
    const FirstFrameRecord::Text hidden{font("Inter", 27), QStringLiteral("Agents"), false};
    FirstFrameRecord record;
    record.texts = {shown, hidden};
    FirstFrameWarmup warmup(record);
    bool finished = false;
    QObject::connect(&warmup, &FirstFrameWarmup::textFinished, [&] { finished = true; });
    warmup.start();
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));

    // Rendered glyphs (with pixels) at a sub-pixel position, per font.
    const auto rendered = [](const QFont &f) {
        QFontEngine *engine = engineOf(QFont(f));
        if (!engine || engine->type() != QFontEngine::Freetype) return -1;
        const QFontEngineFT::QGlyphSet *glyphs = static_cast<QFontEngineFT *>(engine)->loadGlyphSet(QTransform());
        if (!glyphs) return -1;
        int count = 0;
        for (const quint32 index : QRawFont::fromFont(f).glyphIndexesForString(QStringLiteral("Agents"))) {
            for (const qreal x : {0.0, 0.25, 0.5, 0.75}) {
                const QFontEngineFT::Glyph *glyph = glyphs->getGlyph(index, QFixedPoint(QFixed::fromReal(x), 0));
                count += glyph && glyph->data;
            }
        }
        return count;
    };
    EXPECT_GT(rendered(shown.font), 0);
    EXPECT_EQ(rendered(hidden.font), 0);
}

TEST(FirstFrameWarmupTest, StoppedItDrawsNothingMore) {
    FirstFrameRecord record;
    record.texts = {{font("Inter", 19), QStringLiteral("abcdefghijklmnopqrstuvwxyz")}};
    FirstFrameWarmup warmup(record);
    bool finished = false;
    QObject::connect(&warmup, &FirstFrameWarmup::textFinished, [&] { finished = true; });
    warmup.start();
    warmup.stop();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(warmup.textDone());
}

// What must come before any text (the brand faces' registration) runs once,
// on the first turn of the event loop that warms text, not at start().
TEST(FirstFrameWarmupTest, WhatComesBeforeTheTextRunsOnceBeforeTheFirstText) {
    FirstFrameRecord record;
    record.texts = {{font("Inter", 21), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789")}};
    FirstFrameWarmup warmup(record);
    int before = 0;
    bool textWhenBefore = true;
    bool finished = false;
    QObject::connect(&warmup, &FirstFrameWarmup::textFinished, [&] { finished = true; });
    warmup.start([&] {
        ++before;
        textWhenBefore = warmup.textDone();
    });
    EXPECT_EQ(before, 0);
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    EXPECT_EQ(before, 1);
    EXPECT_FALSE(textWhenBefore);
}

TEST(FirstFrameWarmupTest, AStartWithARecordShowsTheSameFirstFrame) {
    test::TempHome home;
    const auto firstFrame = [](Startup &startup) {
        EXPECT_EQ(test::await(startup.bootstrap()), 0);
        QQuickWindow *window = startup.rootWindow();
        if (!window) return QImage();
        bool framed = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
        window->update();
        EXPECT_TRUE(test::spinUntil([&] { return framed; }));
        return window->grabWindow();
    };

    QImage before;
    {
        Startup startup;
        before = firstFrame(startup);
        // Written off the UI thread once the first frame is out.
        ASSERT_TRUE(test::spinUntil([] { return readFirstFrameRecord().has_value(); }));
    }
    const auto record = readFirstFrameRecord();
    ASSERT_TRUE(record.has_value());
    // The welcome screen: its headline, its labels, its card's shadow.
    EXPECT_TRUE(std::any_of(record->texts.cbegin(), record->texts.cend(),
                            [](const FirstFrameRecord::Text &t) { return t.font.family() == "Fraunces" && t.font.italic(); }));
    EXPECT_TRUE(std::any_of(record->texts.cbegin(), record->texts.cend(), [](const FirstFrameRecord::Text &t) {
        return t.font.family() == "Inter" && t.characters.contains('S') && t.characters.contains('g');
    }));
    EXPECT_FALSE(record->shadows.isEmpty());

    Startup again;
    const QImage after = firstFrame(again);
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before);
    const QString shots = qEnvironmentVariable("CORVANELL_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(shots);
    after.save(shots + "/first_frame_after_warmup.png");
}

TEST(VectorIconCacheTest, IconsOfOneLookAreRenderedOnceAndDrawTheSame) {
    VectorIconCache::clear();
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(200, 100);
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                       R"(<rect x="4" y="4" width="16" height="16" fill="#000"/></svg>)");
    QList<VectorImage *> items;
    for (const int x : {10, 60, 110}) {
        auto *item = new VectorImage(window.contentItem());
        item->setSvg(svg);
        item->setTint(x == 110 ? QColor(Qt::red) : QColor(Qt::blue));
        item->setPosition(QPointF(x, 10));
        item->setSize(QSizeF(40, 40));
        items.append(item);
    }
    window.show();
    const QImage frame = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    // Two looks: blue (twice) and red.
    EXPECT_EQ(VectorIconCache::size(), 2);
    EXPECT_EQ(frame.pixel(30, 30), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(80, 30), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(130, 30), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(12, 12), qRgb(255, 255, 255));  // outside the square
}

TEST(FirstFrameRecordTest, TakesEveryTextItemsFontAndCharactersAndEachMarkedUpRunsFont) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            Text { font.family: "Inter"; font.pixelSize: 11; text: "Later"; visible: false }
            Text { font.family: "Inter"; font.pixelSize: 14; text: "Sign in" }
            Text { font.family: "Inter"; font.pixelSize: 14; text: "Sign up"; visible: false }
            Text {
                font.family: "Fraunces"; font.pixelSize: 52
                textFormat: Text.StyledText
                text: "Build <i>thinks</i>"
            }
            Text { font.family: "Inter"; font.pixelSize: 9; text: "" }
            Text { font.family: "Inter"; font.pixelSize: 20; text: "a\uD83D\uDE00" }
            TextInput { font.family: "Inter"; font.pixelSize: 16; text: "secret"; echoMode: TextInput.Password }
        }
    )", QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
    const FirstFrameRecord record = FirstFrameRecord::ofItems(qobject_cast<QQuickItem *>(root.get()));

    const auto characters = [&](const QString &family, int pixelSize, bool italic = false) -> std::optional<QString> {
        for (const FirstFrameRecord::Text &t : record.texts) {
            if (t.font.family() == family && t.font.pixelSize() == pixelSize && t.font.italic() == italic)
                return t.characters;
        }
        return std::nullopt;
    };
    // Hidden text is laid out too; each character once, in order.
    EXPECT_EQ(characters("Inter", 14), QStringLiteral(" Sginpu"));
    EXPECT_EQ(characters("Fraunces", 52), QStringLiteral(" Bdilu"));
    EXPECT_EQ(characters("Fraunces", 52, true), QStringLiteral("hiknst"));
    EXPECT_EQ(characters("Inter", 9), QString());  // measured though empty
    // A character beyond the basic plane is taken whole.
    EXPECT_EQ(characters("Inter", 20), QStringLiteral("a") + QString::fromUcs4(U"\U0001F600"));
    // Shown text first, so a warm-up cut short has warmed what is drawn.
    ASSERT_FALSE(record.texts.isEmpty());
    EXPECT_EQ(record.texts.first().font.pixelSize(), 14);
    EXPECT_EQ(record.texts.last().font.pixelSize(), 11);
    // A font only hidden items use is laid out but not drawn; a font shown
    // anywhere is drawn, its hidden characters with it.
    for (const FirstFrameRecord::Text &t : record.texts)
        EXPECT_EQ(t.drawn, t.font.pixelSize() != 11) << t.font.pixelSize();
    // A password field draws its mask, never the text.
    const auto masked = characters("Inter", 16);
    ASSERT_TRUE(masked.has_value());
    EXPECT_EQ(masked->size(), 1);
    EXPECT_FALSE(masked->contains('s'));
}

TEST(FirstFrameWarmupTest, AnsweringTheLoaderThreadLetsAComponentCompileWhileThisThreadIsBusy) {
    // A fresh engine initialises each imported module again, asking this
    // thread each time. This thread stays busy (it never returns to the
    // event loop) and only answers between pieces of its work.
    test::TempHome home;
    QFile file(QDir(home.path()).filePath("Busy.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Templates as T\n"
               "Item { RowLayout { T.Button { text: \"Sign in\" } } }\n");
    file.close();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(file.fileName()), QQmlComponent::Asynchronous);
    QDeadlineTimer deadline(30'000);
    while (component.isLoading() && !deadline.hasExpired()) answerQmlLoaderThread();
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << qPrintable(component.errorString());
    std::unique_ptr<QObject> item(component.create());
    EXPECT_NE(item, nullptr);
}
