#include "app/first_frame_warmup.h"

#include "core/config/build_settings.h"
#include "core/utils/background.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

namespace corvanell {

namespace {

constexpr quint32 kMagic = 0x43564646;  // "CVFF"
constexpr quint16 kFormat = 3;
constexpr qsizetype kMaxFileBytes = 256 * 1024;
// A first frame draws a few dozen fonts and shadows; more is not a first frame.
constexpr int kMaxTexts = 64;
constexpr int kMaxCharactersPerText = 512;
constexpr qsizetype kMaxScannedText = 4096;
constexpr int kMaxShadows = 64;
constexpr int kMaxIcons = 64;
constexpr qsizetype kMaxIconText = 16 * 1024;
// Larger text is drawn from outlines, not from the glyph cache.
constexpr int kMaxPixelSize = 256;
// Characters laid out and drawn per turn of the event loop. The QML loader
// thread waits for this thread at each module it imports, so the turns are
// kept short (a new font engine still takes one to three milliseconds).
constexpr int kCharactersPerStep = 12;

bool isTextItem(const QQuickItem *item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

QString drawnText(const QQuickItem *item) {
    // A password field draws its mask characters, not the text.
    if (item->inherits("QQuickTextInput")) return item->property("displayText").toString();
    return item->property("text").toString();
}

struct TextBuilder {
    QFont font;
    std::set<char32_t> characters;
    bool drawn = false;
};

void add(QList<TextBuilder> &texts, const QFont &font, const QString &text, bool drawn) {
    auto it = std::find_if(texts.begin(), texts.end(), [&](const TextBuilder &t) { return t.font == font; });
    if (it == texts.end()) {
        if (texts.size() >= kMaxTexts) return;
        it = texts.insert(texts.end(), TextBuilder{font, {}, drawn});
    }
    it->drawn = it->drawn || drawn;
    // A long text (a document in a text area) is sampled from its start.
    const qsizetype end = std::min<qsizetype>(text.size(), kMaxScannedText);
    for (qsizetype i = 0; i < end && it->characters.size() < size_t(kMaxCharactersPerText); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isPrint(c)) it->characters.insert(c);
    }
}

// The text items shown (`shown`) or hidden, and their fonts and characters.
void collect(QQuickItem *item, QList<TextBuilder> &texts, bool shown) {
    if (isTextItem(item) && item->isVisible() == shown) {
        // An empty item still measures its font's line height.
        const QFont font = item->property("font").value<QFont>();
        const QString text = drawnText(item);
        const QVariant format = item->property("textFormat");
        if (format.isValid() && format.toInt() != Qt::PlainText && Qt::mightBeRichText(text)) {
            // Marked-up text draws each run in a font of its own (italic, bold).
            QTextDocument document;
            document.setDefaultFont(font);
            document.setHtml(text);
            add(texts, font, {}, shown);
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    add(texts, it.fragment().charFormat().font().resolve(font), it.fragment().text(), shown);
            }
        } else {
            add(texts, font, text, shown);
        }
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children) collect(child, texts, shown);
}

bool plausible(const FirstFrameRecord::Text &text) {
    const QFont &font = text.font;
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    return size > 0 && size <= kMaxPixelSize && text.characters.size() <= 2 * kMaxCharactersPerText;
}

// Icons are the app's own: assets in its resources, or SVG text of a modest
// size, drawn at the size of a control.
bool plausible(const VectorIconKey &key) {
    const bool asset = key.svg.isEmpty() && key.source.startsWith(QLatin1String("qrc:/"));
    const bool text = key.source.isEmpty() && !key.svg.isEmpty() && key.svg.size() <= kMaxIconText;
    return (asset || text) && key.size.width() > 0 && key.size.width() <= 1024 && key.size.height() > 0 &&
           key.size.height() <= 1024 && key.devicePixelRatio > 0 && key.devicePixelRatio <= 8;
}

QByteArray digest(const QByteArray &payload) { return QCryptographicHash::hash(payload, QCryptographicHash::Sha256); }

} // namespace

FirstFrameRecord FirstFrameRecord::ofItems(QQuickItem *root) {
    FirstFrameRecord record;
    QList<TextBuilder> texts;
    // What is drawn first: a warm-up cut short has warmed that. Hidden text
    // is laid out all the same.
    if (root) {
        collect(root, texts, true);
        collect(root, texts, false);
    }
    for (const TextBuilder &t : texts) {
        const std::u32string ucs4(t.characters.begin(), t.characters.end());
        record.texts.append({t.font, QString::fromStdU32String(ucs4), t.drawn});
    }
    record.shadows = ShadowImageCache::keys().mid(0, kMaxShadows);
    const auto icons = VectorIconCache::keys();
    for (const VectorIconKey &key : icons) {
        if (record.icons.size() < kMaxIcons && plausible(key)) record.icons.append(key);
    }
    return record;
}

void FirstFrameRecord::merge(const FirstFrameRecord &other) {
    for (const Text &text : other.texts) {
        auto it = std::find_if(texts.begin(), texts.end(), [&](const Text &t) { return t.font == text.font; });
        if (it == texts.end()) {
            if (texts.size() < kMaxTexts) texts.append(text);
            continue;
        }
        it->drawn = it->drawn || text.drawn;
        const QList<uint> mine = it->characters.toUcs4(), theirs = text.characters.toUcs4();
        std::set<char32_t> characters(mine.begin(), mine.end());
        for (const uint c : theirs) {
            if (characters.size() >= size_t(kMaxCharactersPerText)) break;
            characters.insert(c);
        }
        it->characters = QString::fromStdU32String(std::u32string(characters.begin(), characters.end()));
    }
    for (const ShadowKey &key : other.shadows) {
        if (shadows.size() < kMaxShadows && !shadows.contains(key)) shadows.append(key);
    }
    for (const VectorIconKey &key : other.icons) {
        if (icons.size() < kMaxIcons && !icons.contains(key)) icons.append(key);
    }
}

QByteArray FirstFrameRecord::encode(const QString &version) const {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(texts.size());
        for (const Text &text : texts) out << text.font << text.characters << text.drawn;
        out << quint32(shadows.size());
        for (const ShadowKey &key : shadows)
            out << qint32(key.width) << qint32(key.height) << qint32(key.cornerHalfPixels) << qint32(key.passRadius)
                << quint32(key.color);
        out << quint32(icons.size());
        for (const VectorIconKey &key : icons)
            out << key.source << key.svg << key.size << key.devicePixelRatio << quint32(key.tint) << key.tinted;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kFormat << version << payload << digest(payload);
    return bytes;
}

std::optional<FirstFrameRecord> FirstFrameRecord::decode(const QByteArray &bytes, const QString &version) {
    if (bytes.size() > kMaxFileBytes) return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 format = 0;
    in >> magic >> format;
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat) return std::nullopt;
    QString storedVersion;
    QByteArray payload, storedDigest;
    in >> storedVersion >> payload >> storedDigest;
    if (in.status() != QDataStream::Ok || !in.atEnd() || storedVersion != version || storedDigest != digest(payload))
        return std::nullopt;

    QDataStream body(payload);
    body.setVersion(QDataStream::Qt_6_4);
    FirstFrameRecord record;
    quint32 count = 0;
    body >> count;
    if (body.status() != QDataStream::Ok || count > quint32(kMaxTexts)) return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        Text text;
        body >> text.font >> text.characters >> text.drawn;
        if (body.status() != QDataStream::Ok || !plausible(text)) return std::nullopt;
        record.texts.append(text);
    }
    body >> count;
    if (body.status() != QDataStream::Ok || count > quint32(kMaxShadows)) return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        qint32 width = 0, height = 0, corner = 0, pass = 0;
        quint32 color = 0;
        body >> width >> height >> corner >> pass >> color;
        const ShadowKey key{width, height, corner, pass, QRgb(color)};
        if (body.status() != QDataStream::Ok || !ShadowImageCache::isPlausible(key)) return std::nullopt;
        record.shadows.append(key);
    }
    body >> count;
    if (body.status() != QDataStream::Ok || count > quint32(kMaxIcons)) return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        VectorIconKey key;
        quint32 tint = 0;
        body >> key.source >> key.svg >> key.size >> key.devicePixelRatio >> tint >> key.tinted;
        key.tint = QRgb(tint);
        if (body.status() != QDataStream::Ok || !plausible(key)) return std::nullopt;
        record.icons.append(key);
    }
    if (!body.atEnd()) return std::nullopt;
    return record;
}

QString firstFrameRecordVersion() {
    return QString::fromLatin1(build::kVersion) + QLatin1Char('/') + QString::fromLatin1(qVersion());
}

QString firstFrameRecordPath() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/first-frame.bin");
}

std::optional<FirstFrameRecord> readFirstFrameRecord(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return std::nullopt;
    return FirstFrameRecord::decode(file.read(kMaxFileBytes + 1), firstFrameRecordVersion());
}

bool writeFirstFrameRecord(const FirstFrameRecord &record, const QString &path) {
    const QByteArray bytes = record.encode(firstFrameRecordVersion());
    {
        // The same first frame as last time: nothing to write.
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes) return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

void recordFirstFrame(QQuickWindow *window, const QString &path) {
    if (!window) return;
    // The text laid out as the view was created, some of it changed or gone
    // by the first frame (sizes that follow the window's width, say).
    const FirstFrameRecord created = FirstFrameRecord::ofItems(window->contentItem());

    auto recorded = std::make_shared<std::atomic_bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    // frameSwapped comes from the render thread when there is one; the items
    // are read on the window's own thread, right after the frame.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, path, recorded, connection, created] {
            if (recorded->exchange(true)) return;
            QObject::disconnect(*connection);
            QMetaObject::invokeMethod(
                window,
                [window, path, created] {
                    FirstFrameRecord record = created;
                    record.merge(FirstFrameRecord::ofItems(window->contentItem()));
                    startInBackground([record, path] { return writeFirstFrameRecord(record, path); });
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

FirstFrameWarmup::FirstFrameWarmup(FirstFrameRecord record, qreal devicePixelRatio, QObject *parent)
    : QObject(parent), m_record(std::move(record)), m_devicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1.0) {
    // Long runs of characters become several steps.
    QList<FirstFrameRecord::Text> pieces;
    for (const FirstFrameRecord::Text &text : std::as_const(m_record.texts)) {
        // A font with no characters still gets its engine.
        if (text.characters.isEmpty()) pieces.append(text);
        for (qsizetype from = 0; from < text.characters.size();) {
            qsizetype length = std::min<qsizetype>(kCharactersPerStep, text.characters.size() - from);
            // Never split a surrogate pair.
            if (from + length < text.characters.size() && text.characters.at(from + length - 1).isHighSurrogate())
                ++length;
            pieces.append({text.font, text.characters.mid(from, length), text.drawn});
            from += length;
        }
    }
    m_record.texts = pieces;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i).drawn) m_redrawn.append(i);
    }
}

FirstFrameWarmup::~FirstFrameWarmup() = default;

void FirstFrameWarmup::start(std::function<void()> beforeText) {
    if (m_running) return;
    m_running = true;
    m_beforeText = std::move(beforeText);
    if (!m_record.shadows.isEmpty() || !m_record.icons.isEmpty()) {
        startInBackground([shadows = m_record.shadows, icons = m_record.icons] {
            for (const ShadowKey &key : shadows) ShadowImageCache::image(key);
            for (const VectorIconKey &key : icons) VectorIconCache::image(key);
        });
        m_record.shadows.clear();
        m_record.icons.clear();
    }
    if (!textDone()) scheduleStep();
}

void answerQmlLoaderThread() { QCoreApplication::sendPostedEvents(nullptr, QEvent::User); }

namespace {
// A type of its own, which answerQmlLoaderThread() never delivers.
QEvent::Type stepEventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
} // namespace

void FirstFrameWarmup::scheduleStep() {
    // Behind every other event: the QML loader thread asks this thread to
    // initialise each imported module and waits for the answer.
    QCoreApplication::postEvent(this, new QEvent(stepEventType()), Qt::LowEventPriority);
}

bool FirstFrameWarmup::event(QEvent *event) {
    if (event->type() != stepEventType()) return QObject::event(event);
    step();
    return true;
}

void FirstFrameWarmup::stop() { m_running = false; }

bool FirstFrameWarmup::textDone() const { return m_nextStep >= m_record.texts.size() + m_redrawn.size(); }

void FirstFrameWarmup::step() {
    if (!m_running || textDone()) return;
    if (m_beforeText) std::exchange(m_beforeText, {})();
    if (m_scratch.isNull()) m_scratch = scratchImage();
    // First every font at one position, which loads the engines and the
    // glyphs' metrics and draws what sits on whole pixels; then the same
    // glyphs at the other sub-pixel positions text is drawn at. A font that
    // only hidden items use is laid out alone: its glyphs would be drawn for
    // nothing, and kept.
    const qsizetype count = m_record.texts.size();
    if (m_nextStep < count) {
        const FirstFrameRecord::Text &text = m_record.texts.at(m_nextStep);
        QList<QGlyphRun> runs = layOut(text);
        answerQmlLoaderThread();
        if (text.drawn) draw(runs, m_scratch, m_devicePixelRatio, {0});
        m_runs.append(text.drawn ? std::move(runs) : QList<QGlyphRun>());
    } else {
        draw(m_runs.at(m_redrawn.at(m_nextStep - count)), m_scratch, m_devicePixelRatio, {0.25, 0.5, 0.75});
    }
    ++m_nextStep;
    if (textDone()) {
        m_scratch = QImage();
        m_runs.clear();
        Q_EMIT textFinished();
        return;
    }
    scheduleStep();
}

QImage FirstFrameWarmup::scratchImage() { return QImage(64, 64, QImage::Format_ARGB32_Premultiplied); }

QList<QGlyphRun> FirstFrameWarmup::layOut(const FirstFrameRecord::Text &text) {
    // As a text item lays out: its font's line height, then the text with
    // design metrics.
    QFontMetricsF(text.font).height();
    answerQmlLoaderThread();
    QTextLayout layout(text.characters, text.font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

void FirstFrameWarmup::draw(const QList<QGlyphRun> &runs, QImage &scratch, qreal devicePixelRatio,
                            std::initializer_list<qreal> offsets) {
    // As the software renderer draws a glyph node: the raster engine picks
    // the engine's glyph cache by format (any non-mono picture) and
    // transform, and keeps each glyph per sub-pixel position (quarters of a
    // device pixel).
    QPainter painter(&scratch);
    painter.setTransform(QTransform::fromScale(devicePixelRatio, devicePixelRatio));
    painter.setPen(Qt::black);
    for (const qreal offset : offsets) {
        for (const QGlyphRun &run : runs) painter.drawGlyphRun(QPointF(offset / devicePixelRatio, 0), run);
    }
}

void FirstFrameWarmup::warmText(const FirstFrameRecord::Text &text, qreal devicePixelRatio) {
    QImage scratch = scratchImage();
    draw(layOut(text), scratch, devicePixelRatio, {0, 0.25, 0.5, 0.75});
}

} // namespace corvanell
