/*
 * Recognizes speech by feeding 16-bit samples from an audio source to a decoder, one turn at a
 * time. initialize has to succeed first: it checks the source and loads the decoder on a
 * background pool. listen then starts a worker thread that reads, decodes and posts partial and
 * final words back to the object's own thread. A turn ends by the stop flag, a time limit,
 * silence, an error or the end of the source, and finishTurn reports it. The sound and decoder
 * factories can be replaced, for example by a source from openWavAudio.
 */
#include "features/voice/services/pocketsphinx_recognizer.h"

#include "core/platform/app_modules.h"
#include "core/utils/background.h"
#include "core/utils/logger.h"
#include "features/voice/voice_log.h"

#include <QFile>
#include <QMetaObject>
#include <QtEndian>
#include <qcoro/qcorosignal.h>
#include <vector>

namespace corvanell {
namespace {

const AppLogger pocketsphinxRecognizerLog(lcVoice, "Voice");

// Both default factories go through here. On failure the result is null and the reason is in
// error, which they pass on to their caller.
SpeechModule *speechModule(QString *error) {
    return appModuleInstance<SpeechModule>(QString::fromLatin1(kSpeechModuleName), kSpeechModuleEntry,
                                           kSpeechModuleVersion, error);
}

class WavAudio final : public AudioInput {
public:
    explicit WavAudio(QByteArray pcm) : m_pcm(std::move(pcm)) {}
    int read(qint16 *samples, int max) override {
        // Counts whole samples, so an odd last byte is left unread: 5 bytes hold 2 samples.
        const qsizetype left = (m_pcm.size() - m_at) / 2;
        const int n = int(std::min<qsizetype>(left, max));
        // WAV samples are little-endian; the conversion gives the right values on any processor.
        for (int i = 0; i < n; ++i) samples[i] = qFromLittleEndian<qint16>(m_pcm.constData() + m_at + 2 * i);
        m_at += 2 * n;
        return n;  // 0 at the end of the file
    }

private:
    QByteArray m_pcm;
    qsizetype m_at = 0;
};

} // namespace

// Walks the file's chunks until it meets the sound data, skipping those it does not know. On
// failure it returns null and fills error, which may itself be null.
std::unique_ptr<AudioInput> openWavAudio(const QString &path, QString *error) {
    QFile file(path);
    const auto fail = [error](const QString &why) -> std::unique_ptr<AudioInput> {
        if (error) *error = why;
        return nullptr;
    };
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    // Twelve bytes are the fixed header: "RIFF", a four-byte size that is not checked, then
    // "WAVE". The chunks begin right after it.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return fail(QStringLiteral("not a WAV file"));
    qsizetype at = 12;
    bool formatOk = false;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than the file has ends the search. Sound data is the
        // exception: a recording cut short still plays up to its last byte, through the std::min
        // below.
        if (body + qsizetype(size) > bytes.size() && id != "data") break;
        if (id == "fmt " && size >= 16) {
            // Fields of the format chunk by offset: encoding at 0, channels at 2, sample rate at
            // 4, bits per sample at 14. The size check above guarantees that all 16 bytes are
            // there.
            const quint16 format = qFromLittleEndian<quint16>(bytes.constData() + body);
            const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            formatOk = format == 1 && channels == 1 && rate == quint32(kSpeechSampleRate) && bits == 16;
        } else if (id == "data") {
            // The format has to come before the data; a data chunk met first is refused as well,
            // since formatOk is still false.
            if (!formatOk) return fail(QStringLiteral("not 16 kHz mono 16-bit PCM"));
            return std::make_unique<WavAudio>(bytes.mid(body, std::min<qsizetype>(size, bytes.size() - body)));
        }
        // Chunks start at even offsets, so an odd size is followed by one padding byte: a body of
        // 5 bytes at 20 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return fail(QStringLiteral("no audio data"));
}

PocketsphinxRecognizer::PocketsphinxRecognizer(QString modelDir, AudioFactory audio, DecoderFactory decoder,
                                               QObject *parent)
    : SpeechRecognizer(parent), m_modelDir(std::move(modelDir)), m_audio(std::move(audio)),
      m_openDecoder(std::move(decoder)) {
    // An empty factory means the real device from the speech module. The module is looked up on
    // each call, not here, so construction loads nothing.
    if (!m_audio) {
        m_audio = [](QString *error) -> std::unique_ptr<AudioInput> {
            SpeechModule *module = speechModule(error);
            return module ? module->openMicrophone(error) : nullptr;
        };
    }
    if (!m_openDecoder) {
        m_openDecoder = [](const QString &dir, QString *error) -> std::unique_ptr<SpeechDecoder> {
            SpeechModule *module = speechModule(error);
            return module ? module->openDecoder(dir, error) : nullptr;
        };
    }
}

// The thread has to end before its QThread is deleted. The worker looks at the flag once per
// chunk, so the wait lasts until the current read and the closing decode are done.
PocketsphinxRecognizer::~PocketsphinxRecognizer() {
    if (m_stop) m_stop->store(true);
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

QCoro::Task<bool> PocketsphinxRecognizer::initialize() {
    // A loaded decoder is kept for the object's life, so later calls return at once. A failed load
    // leaves it empty, and the next call tries again.
    if (m_decoder) co_return true;
    if (m_initializing) {  // a second caller waits for the first one's load
        QPointer self = this;
        co_await qCoro(this, &PocketsphinxRecognizer::initialized);
        co_return self && self->m_decoder;
    }
    m_initializing = true;
    struct Loaded {
        std::shared_ptr<SpeechDecoder> decoder;
        QString error;
    };
    // The sound source first: it is quick to probe, the model is not. A
    // turn opens the source itself; this only checks that there is one.
    // Both, and the module's load, run on the pool: the model's load takes
    // a noticeable moment the window must not wait for.
    QPointer self = this;
    // A named callable, moved in: a temporary inside the co_await expression
    // would be destroyed twice by this compiler.
    auto load = [audio = m_audio, openDecoder = m_openDecoder, dir = m_modelDir] {
        // Works only on copies of the factories and the path, so it touches no member from the
        // pool thread and stays valid if the recognizer is destroyed meanwhile.
        Loaded result;
        if (!audio(&result.error)) return result;
        result.decoder = openDecoder(dir, &result.error);
        return result;
    };
    Loaded loaded = co_await runInBackground(std::move(load));
    if (!self) co_return false;
    // Cleared before the signal, so that a caller woken by initialized finds the final state.
    m_initializing = false;
    if (loaded.decoder) {
        m_decoder = std::move(loaded.decoder);
        m_reason.clear();
    } else {
        m_reason = loaded.error;
        pocketsphinxRecognizerLog.warning(QStringLiteral("Speech recognition unavailable: ") + loaded.error);
    }
    // Sent after a failure too; otherwise callers waiting above would never resume.
    Q_EMIT initialized();
    co_return bool(m_decoder);
}

void PocketsphinxRecognizer::listen(ListenOptions options) {
    // Without a decoder, or during a turn, the call does nothing and sends no status.
    if (!m_decoder || m_listening) return;
    if (m_worker) {  // the previous turn is ending: it only finishes its last chunk
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    m_listening = true;
    // Each turn has its own flag, shared with its worker. The worker reads that copy and not the
    // member, so a later turn cannot reset the flag of an earlier one.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    Q_EMIT status(QStringLiteral("listening"));

    std::optional<std::chrono::milliseconds> silenceLimit = options.pauseFor;
    // A turn with a time limit but no pause of its own still ends early on silence. With neither
    // set, it runs until stop, an error or the end of the source.
    if (!silenceLimit && options.listenFor) silenceLimit = kWindowSilence;
    QPointer<PocketsphinxRecognizer> self = this;
    // Carries words from the worker to the object's thread, so the result signal is emitted there
    // and not on the worker.
    auto post = [self](QString words, bool final) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, words, final] {
                if (self) Q_EMIT self->result(words, final);
            },
            Qt::QueuedConnection);
    };
    auto fail = [self](QString message) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, message] {
                if (self) Q_EMIT self->error(message);
            },
            Qt::QueuedConnection);
    };
    m_worker = QThread::create([decoder = m_decoder, audioFactory = m_audio, stopFlag = m_stop, options, silenceLimit,
                                post, fail] {
        QString error;
        std::unique_ptr<AudioInput> audio = audioFactory(&error);
        // Returning still ends the thread, so finishTurn follows and listeners get "done" after
        // the error.
        if (!audio) {
            fail(error);
            return;
        }
        constexpr int kChunk = kSpeechSampleRate / 10;  // 100 ms
        std::vector<qint16> buffer(kChunk);
        qint64 heard = 0;        // samples processed
        qint64 silentSince = -1;  // first sample of the silence after speech
        bool hadSpeech = false;
        QString last;
        decoder->startUtterance();
        // Multiplies before dividing to keep short times exact: 250 ms at 16000 samples a second
        // is 4000 samples. The 64-bit type leaves room for the product.
        const auto samplesOf = [](std::chrono::milliseconds d) { return qint64(d.count()) * kSpeechSampleRate / 1000; };
        while (!stopFlag->load()) {
            const int n = audio->read(buffer.data(), kChunk);
            if (n < 0) {
                fail(QStringLiteral("the microphone stopped"));
                // Leaving the loop here still closes the utterance below, so words heard before
                // the failure come out as a final result.
                if (options.cancelOnError) break;
                continue;
            }
            if (n == 0) break;  // the source ended
            decoder->process(buffer.data(), n);
            heard += n;
            if (decoder->inSpeech()) {
                hadSpeech = true;
                silentSince = -1;
            } else if (hadSpeech && silentSince < 0) {
                // heard already includes this chunk, so the silence is measured from its end. If
                // the first quiet chunk ends at sample 3200, a limit of one second is reached at
                // 19200, ten full chunks later. Silence before any speech does not count.
                silentSince = heard;
            }
            if (options.partialResults && hadSpeech) {
                const QString words = decoder->hypothesis();
                // The decoder often returns the same words for several chunks; only a changed text
                // is posted.
                if (!words.isEmpty() && words != last) {
                    last = words;
                    post(words, false);
                }
            }
            // Time is counted in samples processed, not by the clock, so ten seconds means 160000
            // samples even when a file is read faster than it would play.
            if (options.listenFor && heard >= samplesOf(*options.listenFor)) break;
            if (silenceLimit && silentSince >= 0 && heard - silentSince >= samplesOf(*silenceLimit)) break;
        }
        decoder->endUtterance();
        // Asked again after the utterance has closed, since the decoder may settle on other words
        // then. The final text is posted even if it equals the last partial one; an empty one is
        // not, so a turn can end without a final result.
        const QString words = decoder->hypothesis();
        if (!words.isEmpty()) post(words, true);
    });
    // The signal comes from the worker and is queued to this object behind the results already
    // posted, so "done" arrives after the last words. It is connected before the start so that a
    // very short turn cannot be missed.
    connect(m_worker, &QThread::finished, this, &PocketsphinxRecognizer::finishTurn);
    m_worker->start();
}

// The finished thread stays in m_worker; the next listen or the destructor deletes it.
void PocketsphinxRecognizer::finishTurn() {
    if (!m_listening) return;
    m_listening = false;
    Q_EMIT status(QStringLiteral("done"));
    Q_EMIT turnEnded();
}

// Completes only after the turn has ended, so a caller may start the next turn straight away. The
// final words are delivered before that. Without a turn it returns at once.
QCoro::Task<> PocketsphinxRecognizer::stop() {
    if (!m_listening || !m_stop) co_return;
    m_stop->store(true);
    // The worker's end reaches finishTurn through the event loop, after this wait began.
    co_await qCoro(this, &PocketsphinxRecognizer::turnEnded);
}

} // namespace corvanell
