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

# Links an executable with its start-up functions first (CORVANELL_STARTUP_ORDER
# in the top CMakeLists.txt): lld, found by the compiler driver as "ld.lld"
# in a folder of the build, with cmake/startup-order.txt as its symbol order.
function(corvanell_startup_layout target)
  if(NOT CORVANELL_STARTUP_ORDER OR NOT CORVANELL_LLD)
    return()
  endif()
  set(lld_dir ${CMAKE_BINARY_DIR}/lld)
  file(MAKE_DIRECTORY ${lld_dir})
  file(CREATE_LINK ${CORVANELL_LLD} ${lld_dir}/ld.lld SYMBOLIC)
  target_link_options(${target} PRIVATE -B${lld_dir} -fuse-ld=lld)
  set(order ${PROJECT_SOURCE_DIR}/cmake/startup-order.txt)
  if(EXISTS ${order})
    # Names the list has and the binary lacks (a stale list) are skipped.
    target_link_options(${target} PRIVATE -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
  if(CORVANELL_LLD_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
