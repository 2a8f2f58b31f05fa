# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(automation
  PUBLIC
    automation_routes.h
    services/schedule_run_stream.h
    services/scheduler_service.h
    services/upcoming_schedules.h)
