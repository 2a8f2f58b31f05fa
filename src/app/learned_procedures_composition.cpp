// Where the screens' learned procedures come from: the skills' episodic
// skill client. The memory screen and the chat's chip read them through the
// interface in shared, so neither depends on the skills.
#include "features/skills/services/episodic_skill_procedures.h"
#include "shared/services/learned_procedures.h"

namespace corvanell {

const Provider<LearnedProcedures> learnedProceduresProvider{
    "learnedProcedures", [](Ref &ref) -> std::unique_ptr<LearnedProcedures> {
        return std::make_unique<EpisodicSkillProcedures>(ref.read(episodicSkillServiceProvider));
    }};

} // namespace corvanell
