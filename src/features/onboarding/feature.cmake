# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(onboarding
  DEPENDS agents permissions
  PUBLIC
    onboarding_routes.h)
