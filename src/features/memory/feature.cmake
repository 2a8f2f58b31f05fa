# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(memory
  DEPENDS agents chat
  PUBLIC
    memory_routes.h
    repositories/agent_self_memory_repository.h
    services/compute_backend_call.h
    services/memory_migration_trigger.h
    services/memory_privacy_notifier.h
    services/memory_turn_hooks.h
    services/session_search_service.h
    services/tools/memory_tools.h)
