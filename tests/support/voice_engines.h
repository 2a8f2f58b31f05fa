#pragma once

#include "features/voice/services/speech_engines.h"

#include <QList>
#include <QStringList>
#include <qcoro/qcorosignal.h>

namespace corvanell::test {

// A recogniser that hears what the test says, when the test says it.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    bool ready = true;
    bool listening = false;
    QList<ListenOptions> turns;  // one per listen()
    int stops = 0;

    // While set, `initialize` waits for `finishLoading`, as for a model
    // still loading.
    bool loading = false;

    QCoro::Task<bool> initialize() override {
        if (loading) co_await qCoro(static_cast<SpeechRecognizer *>(this), &SpeechRecognizer::status);
        co_return ready;
    }
    void finishLoading() {
        loading = false;
        Q_EMIT status(QStringLiteral("loaded"));
    }
    bool isListening() const override { return listening; }
    void listen(ListenOptions options) override {
        turns.append(options);
        listening = true;
    }
    QCoro::Task<> stop() override {
        ++stops;
        listening = false;
        co_return;
    }
    void hear(const QString &words, bool final) { Q_EMIT result(words, final); }
    // The engine ended the turn by itself (its window ran out).
    void endTurn() { listening = false; }
};

// A synthesiser that records what it was asked to say.
class ScriptedSynthesizer final : public SpeechSynthesizer {
public:
    bool ready = true;
    QVariantList voiceList;
    QStringList spoken;
    QList<double> rates;
    QList<double> pitches;
    QStringList selected;

    bool initialize() override { return ready; }
    QCoro::Task<QVariantList> voices() override { co_return voiceList; }
    void selectVoice(const QString &name, const QString &locale) override { selected.append(name + "/" + locale); }
    void setRate(double rate) override { rates.append(rate); }
    void setPitch(double pitch) override { pitches.append(pitch); }
    QCoro::Task<> speak(QString text) override {
        spoken.append(text);
        co_return;
    }
    void stop() override {}
};

} // namespace corvanell::test
