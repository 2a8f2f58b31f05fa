// The speech module: pocketsphinx decodes, the sound server's simple API
// records from the default microphone.
#include "features/voice/services/speech_module.h"

#include <pocketsphinx.h>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace corvanell {
namespace {

// Turns recorded speech into text: one object wraps a decoder, another a recording stream, and the
// module opens both. The two never call each other; the caller reads samples from the microphone
// and passes them to process(). An utterance runs from startUtterance() through any number of
// process() calls to endUtterance(). Failed opens return null and put a reason in the error text
// if the caller gave one.
class PocketsphinxDecoder final : public SpeechDecoder {
public:
    PocketsphinxDecoder(cmd_ln_t *config, ps_decoder_t *decoder) : m_config(config), m_decoder(decoder) {}
    ~PocketsphinxDecoder() override {
        // This object owns both handles; the decoder goes before the config it was made from.
        ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }
    bool startUtterance() override { return ps_start_utt(m_decoder) >= 0; }
    bool process(const qint16 *samples, int count) override {
        // The count is in samples, not bytes. The two FALSE flags mean that the search runs now
        // and that this block is not the whole utterance, so speech can be fed piece by piece.
        return ps_process_raw(m_decoder, samples, size_t(count), FALSE, FALSE) >= 0;
    }
    bool inSpeech() override { return ps_get_in_speech(m_decoder) != 0; }
    QString hypothesis() override {
        int32 score = 0;
        const char *hyp = ps_get_hyp(m_decoder, &score);
        // Null means nothing is recognised yet. The text belongs to the decoder, so it is copied
        // out.
        return hyp ? QString::fromUtf8(hyp) : QString();
    }
    bool endUtterance() override { return ps_end_utt(m_decoder) >= 0; }

private:
    cmd_ln_t *m_config;
    ps_decoder_t *m_decoder;
};

class PulseMicrophone final : public AudioInput {
public:
    explicit PulseMicrophone(pa_simple *stream) : m_stream(stream) {}
    ~PulseMicrophone() override { pa_simple_free(m_stream); }
    int read(qint16 *samples, int max) override {
        int error = 0;
        // Blocks until the whole request is filled, so the result is max or -1, never a short
        // count. The size is in bytes: 1600 samples ask for 3200.
        if (pa_simple_read(m_stream, samples, size_t(max) * sizeof(qint16), &error) < 0) return -1;
        return max;
    }

private:
    pa_simple *m_stream;
};

class SphinxModule final : public SpeechModule {
public:
    std::unique_ptr<SpeechDecoder> openDecoder(const QString &modelDir, QString *error) override {
        const QByteArray hmm = (modelDir + QStringLiteral("/en-us")).toUtf8();
        const QByteArray lm = (modelDir + QStringLiteral("/en-us.lm.bin")).toUtf8();
        const QByteArray dict = (modelDir + QStringLiteral("/cmudict-en-us.dict")).toUtf8();
        // The argument list is name and value pairs ended by the null pointer. The log goes to
        // /dev/null to keep the decoder's messages off the error output.
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        if (!config) {
            if (error) *error = QStringLiteral("the speech model in %1 is incomplete").arg(modelDir);
            return nullptr;
        }
        ps_decoder_t *decoder = ps_init(config);
        if (!decoder) {
            // No PocketsphinxDecoder owns the config yet, so it is released here.
            cmd_ln_free_r(config);
            if (error) *error = QStringLiteral("the speech model in %1 did not load").arg(modelDir);
            return nullptr;
        }
        return std::make_unique<PocketsphinxDecoder>(config, decoder);
    }

    std::unique_ptr<AudioInput> openMicrophone(QString *error) override {
        // Must match the qint16 buffer that PulseMicrophone::read fills: one channel, 16 bits a
        // sample.
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = kSpeechSampleRate;
        spec.channels = 1;
        int code = 0;
        pa_simple *stream = pa_simple_new(nullptr, "Corvanell", PA_STREAM_RECORD, nullptr, "voice input", &spec,
                                          nullptr, nullptr, &code);
        if (!stream) {
            if (error) *error = QStringLiteral("no microphone: %1").arg(QString::fromUtf8(pa_strerror(code)));
            return nullptr;
        }
        return std::make_unique<PulseMicrophone>(stream);
    }
};

} // namespace
} // namespace corvanell

extern "C" Q_DECL_EXPORT void *corvanell_speech_module(int version) {
    static corvanell::SphinxModule module;
    // Cast to the interface before it becomes void*, so that the loader can cast back to
    // SpeechModule; another version gets null.
    return version == corvanell::kSpeechModuleVersion ? static_cast<corvanell::SpeechModule *>(&module) : nullptr;
}
