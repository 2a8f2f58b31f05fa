# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(chat
  DEPENDS agent_personas agent_teams agents analytics integrations permissions voice workspace
  PUBLIC
    chat_routes.h
    repositories/chat_repository.h
    services/after_turn_hooks.h
    services/agent_prompt_builder.h
    services/approval_event_bus.h
    services/chat_notifier.h
    services/mcp_turn_tools.h
    services/persona_turn_hooks.h
    services/usage_turn_hooks.h
    viewmodels/chat_drafts.h)
