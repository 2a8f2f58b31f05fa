# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(agent_personas
  DEPENDS agents
  PUBLIC
    models/agent_persona.h
    repositories/custom_persona_repository.h
    viewmodels/custom_persona_list_notifier.h)
