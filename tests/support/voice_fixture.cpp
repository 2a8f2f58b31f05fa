/*
 * Swaps the container's voice service for one built on scripted engines and forwards a test's
 * words to its recogniser.
 */
#include "support/voice_fixture.h"

#include "core/utils/clock.h"
#include "features/voice/services/voice_service.h"

namespace corvanell::test {

void VoiceFixture::install(Container &container) {
    container.overrideWith(voiceServiceProvider, [this](Ref &ref) {
        auto stt = std::make_unique<ScriptedRecognizer>();
        auto tts = std::make_unique<ScriptedSynthesizer>();
        // Taken before the engines are moved away; once an engine is destroyed its QPointer reads
        // null and calls do nothing.
        m_stt = stt.get();
        m_tts = tts.get();
        return std::make_unique<VoiceService>(std::move(stt), std::move(tts), ref.read(clockProvider));
    });
}

void VoiceFixture::hear(const QString &words, bool final) {
    if (m_stt) m_stt->hear(words, final);
}

void VoiceFixture::endTurn() {
    if (m_stt) m_stt->endTurn();
}

} // namespace corvanell::test
