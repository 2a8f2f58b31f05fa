#pragma once

#include "app/box_shadow.h"
#include "app/vector_image.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>

class QQuickItem;
class QQuickWindow;

namespace corvanell {

// What the window's first frame drew that costs time the first time it is
// drawn and does not depend on the view: the fonts with the characters drawn
// in each, the shadow pictures and the rendered icons. Kept in the app's cache folder
// from one start to the next.
struct FirstFrameRecord {
    struct Text {
        QFont font;          // as the text item laid it out
        QString characters;  // each drawn character once, in code point order
        // Whether a shown item draws in this font; a font only hidden items
        // use is laid out, never drawn.
        bool drawn = true;
        friend bool operator==(const Text &, const Text &) = default;
    };
    QList<Text> texts;
    QList<ShadowKey> shadows;
    QList<VectorIconKey> icons;

    bool isEmpty() const { return texts.isEmpty() && shadows.isEmpty() && icons.isEmpty(); }
    friend bool operator==(const FirstFrameRecord &, const FirstFrameRecord &) = default;

    // What the items under `root` lay out, and the shadows and icons drawn
    // so far in this process. Call on the thread the items live in.
    static FirstFrameRecord ofItems(QQuickItem *root);
    // Adds the fonts, characters, shadows and icons of `other` (within the
    // bounds of a record).
    void merge(const FirstFrameRecord &other);

    // The stored form, tied to `version`: a record of another version, or
    // one that is cut short, altered or implausible, decodes to nothing.
    QByteArray encode(const QString &version) const;
    static std::optional<FirstFrameRecord> decode(const QByteArray &bytes, const QString &version);
};

// The version a stored record must carry: the app's and the toolkit's.
QString firstFrameRecordVersion();
// "first-frame.bin" in the app's cache folder.
QString firstFrameRecordPath();
// The record at `path`; nothing when it is missing, unreadable or stale.
std::optional<FirstFrameRecord> readFirstFrameRecord(const QString &path = firstFrameRecordPath());
// Writes atomically; false when it could not. Runs on any thread.
bool writeFirstFrameRecord(const FirstFrameRecord &record, const QString &path = firstFrameRecordPath());

// Once the window's first frame is out, records what it drew and writes it
// on a worker thread, for the next start's warm-up.
void recordFirstFrame(QQuickWindow *window, const QString &path = firstFrameRecordPath());

// The QML loader thread asks this thread to initialise each module it
// imports and waits for the answer, a posted event of type QEvent::User.
// Called between pieces of long work on this thread, it answers at once
// and the compilation goes on meanwhile. (A Qt without that event loses
// nothing but the head start.)
void answerQmlLoaderThread();

// Replays a record while the UI thread has nothing else to do (the view's
// files still compiling): shadow pictures and icons are made on a worker
// thread; each font's characters are laid out and (for a drawn font) drawn
// into a scratch picture on this thread, a few characters per turn of the event loop and
// behind any other event, so that the font engines, their glyphs and the
// rasterised glyph cache are ready when the view lays out and draws the same
// text. Qt keeps font engines per
// thread, so text cannot be warmed anywhere else. stop() ends the replay
// at once; what is left is done by the first frame as usual.
class FirstFrameWarmup : public QObject {
    Q_OBJECT
public:
    // `devicePixelRatio`: of the screen the window will show on.
    explicit FirstFrameWarmup(FirstFrameRecord record, qreal devicePixelRatio = 1.0, QObject *parent = nullptr);
    ~FirstFrameWarmup() override;

    // `beforeText` runs once, right before the first text is warmed (the
    // brand faces are registered there: registering a face empties Qt's
    // font caches).
    void start(std::function<void()> beforeText = {});
    void stop();
    // Every character of the record was laid out and drawn.
    bool textDone() const;

    // Lays out one font's characters and draws them at each sub-pixel
    // position into a scratch picture.
    static void warmText(const FirstFrameRecord::Text &text, qreal devicePixelRatio = 1.0);

Q_SIGNALS:
    // Every font of the record was drawn (not sent when stopped before).
    void textFinished();

protected:
    bool event(QEvent *event) override;

private:
    void scheduleStep();
    void step();
    static QImage scratchImage();
    static QList<QGlyphRun> layOut(const FirstFrameRecord::Text &text);
    static void draw(const QList<QGlyphRun> &runs, QImage &scratch, qreal devicePixelRatio,
                     std::initializer_list<qreal> offsets);

    FirstFrameRecord m_record;  // texts cut into steps
    std::function<void()> m_beforeText;
    qreal m_devicePixelRatio;
    QImage m_scratch;
    QList<QList<QGlyphRun>> m_runs;
    // The steps drawn again at the other sub-pixel positions: those of
    // drawn fonts.
    QList<qsizetype> m_redrawn;
    qsizetype m_nextStep = 0;
    bool m_running = false;
};

} // namespace corvanell
