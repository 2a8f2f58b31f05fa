# The features this one may use (include, or name in its QML); none of its
# headers is public: the app and other features include none of them
# (cmake/check_layering.cmake).
corvanell_feature(auth)
