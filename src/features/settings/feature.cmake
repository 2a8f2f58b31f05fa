# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(settings
  DEPENDS integrations voice workspace
  PUBLIC
    settings_routes.h
    viewmodels/settings_screen_model.h)
