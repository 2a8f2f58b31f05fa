# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(session
  DEPENDS agent_personas agents integrations memory skills
  PUBLIC
    services/session_bootstrap.h)
