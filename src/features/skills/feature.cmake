# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(skills
  DEPENDS agents chat integrations memory
  PUBLIC
    models/agent_skill.h
    repositories/agent_skill_grants_repository.h
    repositories/custom_agent_skill_repository.h
    services/episodic_skill_procedures.h
    services/skill_turn_hooks.h
    skills_routes.h)
