# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(briefings
  DEPENDS chat
  PUBLIC
    briefings_routes.h
    models/triage_batch.h
    services/briefing_sources.h
    services/briefing_turn_hooks.h)
