# Shared compile options for every target of the project.
function(corvanell_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS_FOR_SIGNALS=0)
endfunction()

# Collects source files under DIR (recursively) matching the given globs.
function(corvanell_glob out)
  cmake_parse_arguments(G "" "" "DIRS;PATTERNS" ${ARGN})
  set(result)
  foreach(dir IN LISTS G_DIRS)
    foreach(pattern IN LISTS G_PATTERNS)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/${pattern}")
      list(APPEND result ${found})
    endforeach()
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Precompiles the headers nearly every file of a target includes (Qt's core
# types, QCoro, the standard library; with QML the QML engine's, with TEST
# GoogleTest's). A clean build, as in CI, compiles them once per target
# instead of once per file. ccache keeps precompiled headers when told that
# their time stamps and predefined macros may differ (the compiler launcher
# set in the top CMakeLists.txt).
function(corvanell_precompile target)
  if(NOT CORVANELL_PRECOMPILE_HEADERS)
    return()
  endif()
  cmake_parse_arguments(P "QML;TEST" "" "" ${ARGN})
  set(headers
    <algorithm> <functional> <memory> <optional> <utility> <vector>
    <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
    <QList> <QObject> <QPointer> <QString> <QStringList> <QUrl> <QVariant>
    <qcoro/qcorotask.h>)
  if(P_QML)
    list(APPEND headers <QQmlEngine> <QtQml/qqmlregistration.h>)
  endif()
  if(P_TEST)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
