# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(home
  DEPENDS agent_teams agents analytics automation briefings chat workspace
  PUBLIC
    home_routes.h
    services/dashboard_widget_registry.h)
