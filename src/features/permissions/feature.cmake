# The features this one may use: include, or name in its QML (cmake/check_layering.cmake).
corvanell_feature(permissions
  DEPENDS agents integrations)
