#pragma once

// The interface between the speech recogniser and the speech module
// (corvanell_speech.so), which holds pocketsphinx and the sound-server
// client. Only Qt and the standard library here: the module builds against
// this header alone.

#include <QString>
#include <memory>

namespace corvanell {

// One decoder over 16 kHz mono 16-bit audio. Used on one thread at a time.
class SpeechDecoder {
public:
    virtual ~SpeechDecoder() = default;
    virtual bool startUtterance() = 0;
    virtual bool process(const qint16 *samples, int count) = 0;
    // Whether the audio processed since the utterance started holds speech.
    virtual bool inSpeech() = 0;
    // The best words so far (lower case, space separated), or the empty text.
    virtual QString hypothesis() = 0;
    virtual bool endUtterance() = 0;
};

// The default microphone, 16 kHz mono 16-bit. Used on one thread at a time.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Blocks until `max` samples were read; the count read, or -1 on failure.
    virtual int read(qint16 *samples, int max) = 0;
};

class SpeechModule {
public:
    // Null, with `error` set, when the model cannot be loaded.
    virtual std::unique_ptr<SpeechDecoder> openDecoder(const QString &modelDir, QString *error) = 0;
    // Null, with `error` set, when there is no microphone or sound server.
    virtual std::unique_ptr<AudioInput> openMicrophone(QString *error) = 0;

protected:
    ~SpeechModule() = default;  // the module's own instance, never deleted
};

inline constexpr int kSpeechModuleVersion = 1;
inline constexpr const char *kSpeechModuleName = "corvanell_speech";
// extern "C" void *corvanell_speech_module(int version): the module's
// SpeechModule, or nullptr for another version.
inline constexpr const char *kSpeechModuleEntry = "corvanell_speech_module";
inline constexpr int kSpeechSampleRate = 16000;

} // namespace corvanell
