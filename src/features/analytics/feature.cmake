# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(analytics
  DEPENDS agents automation
  PUBLIC
    analytics_routes.h
    services/analytics_service.h
    services/spend_budget_service.h)
