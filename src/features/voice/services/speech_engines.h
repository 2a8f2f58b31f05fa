#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// How one listening turn runs.
struct ListenOptions {
    bool partialResults = true;
    std::optional<std::chrono::milliseconds> listenFor;  // the longest turn
    std::optional<std::chrono::milliseconds> pauseFor;   // silence after speech that ends the turn
    bool cancelOnError = true;
    bool shortPhrase = true;  // commands and short requests rather than dictation
};

// A speech-to-text engine. Results and status reports arrive on the thread
// that owns the engine (the UI thread).
class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechRecognizer() override = default;

    // Prepares the engine (model, microphone); false when it cannot listen.
    // Slow preparation (loading a model) runs off the caller's thread.
    virtual QCoro::Task<bool> initialize() = 0;
    virtual bool isListening() const = 0;
    // Starts a turn; it ends on its own after a final result, the pause or
    // `listenFor`, or on `stop()`.
    virtual void listen(ListenOptions options) = 0;
    virtual QCoro::Task<> stop() = 0;

Q_SIGNALS:
    // The words heard so far in this turn; `final` once the utterance ended.
    void result(const QString &words, bool final);
    void error(const QString &message);
    // "listening", "notListening", "done".
    void status(const QString &status);
};

// A text-to-speech engine.
class SpeechSynthesizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechSynthesizer() override = default;

    virtual bool initialize() = 0;
    // Maps with "name" and "locale" (an engine may give others; callers skip
    // them). An engine that starts on first use answers once it has started.
    virtual QCoro::Task<QVariantList> voices() = 0;
    virtual void selectVoice(const QString &name, const QString &locale) = 0;
    virtual void setRate(double rate) = 0;    // 0..1, 0.5 normal
    virtual void setPitch(double pitch) = 0;  // 0.5..2, 1.0 normal
    // Completes once the text has been spoken (or speaking was stopped).
    virtual QCoro::Task<> speak(QString text) = 0;
    virtual void stop() = 0;
};

} // namespace corvanell
