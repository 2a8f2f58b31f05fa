#pragma once

#include "core/di/container.h"
#include "features/agent_personas/models/agent_persona.h"
#include "shared/services/llm/llm_service.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace corvanell {

// Why a design failed. `noProvider`: no language-model key is stored, so
// nothing was asked.
enum class PersonaDesignFailure { emptyInput, emptyResponse, notAnObject, parseError, missingField, llmError, noProvider };

struct PersonaDesignOk {
    AgentPersona persona;  // id "pending"
    bool operator==(const PersonaDesignOk &) const = default;
};
struct PersonaDesignError {
    PersonaDesignFailure kind;
    QString message;  // shown to the user as it stands
    bool operator==(const PersonaDesignError &) const = default;
};
using PersonaDesignResult = std::variant<PersonaDesignOk, PersonaDesignError>;

// The instructions the model gets: the persona's JSON shape and its rules.
const QString &personaDesignerSystemPrompt();

// A model reply turned into a persona (id "pending") or the reason it is none.
// Never throws.
PersonaDesignResult parsePersonaResponse(const QString &text);

// Designs a persona from a free description with one model request. Keeps
// no state between calls; nothing is stored.
class PersonaDesignerService {
public:
    // `llm` null: no key is stored, and every design says so.
    explicit PersonaDesignerService(std::shared_ptr<LlmService> llm) : m_llm(std::move(llm)) {}

    bool canGenerate() const { return m_llm != nullptr; }
    QCoro::Task<PersonaDesignResult> generate(QString description) const;

private:
    std::shared_ptr<LlmService> m_llm;
};

// Rebuilt whenever the stored keys change.
extern const Provider<PersonaDesignerService> personaDesignerServiceProvider;
// True while at least one provider key is stored.
extern const Provider<bool> personaDesignerHasRealLlmProvider;

} // namespace corvanell
