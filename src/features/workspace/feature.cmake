# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(workspace
  PUBLIC
    models/workspace.h
    services/audit_log_service.h
    services/current_user.h
    viewmodels/current_user_role.h
    viewmodels/workspace_notifier.h)
