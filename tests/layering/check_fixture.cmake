# Runs the layering check over trees with deliberate faults and compares its
# report with what each should find.
#   cmake -DCHECK_SCRIPT=<check_layering.cmake> -DWORK_DIR=<scratch> -P check_fixture.cmake
# First the fixture tree, which holds back-references between layers in every
# include form (its report: expected.txt). Then a table of small trees of
# features, written under WORK_DIR, for the rules between features: what a
# feature may include or name in its QML is what it declares, every
# declaration is used, and the declarations have no cycle; and for QML that
# names an app type from a feature.
cmake_minimum_required(VERSION 3.25)
if(NOT WORK_DIR)
  message(FATAL_ERROR "check_fixture: WORK_DIR is not set")
endif()

# Runs the check over `root`; `out` gets its report (CMake's own error
# trailer left out) and `result` its exit code.
function(run_check root out result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${root} -DNO_KNOWN_EXCEPTIONS=ON -P ${CHECK_SCRIPT}
    RESULT_VARIABLE code
    OUTPUT_VARIABLE stdout
    ERROR_VARIABLE stderr)
  string(REGEX REPLACE "CMake Error at .*" "" report "${stdout}${stderr}")
  set(${out} "${report}" PARENT_SCOPE)
  set(${result} "${code}" PARENT_SCOPE)
endfunction()

set(failures 0)

# The fixture tree: every back-reference between layers, and one include
# between features (in the "../" form) that its includer does not declare.
run_check(${CMAKE_CURRENT_LIST_DIR}/fixture report result)
file(READ ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
if(result EQUAL 0 OR NOT report STREQUAL expected)
  message("fixture: the check reported (exit ${result}):\n${report}\nexpected a failure with:\n${expected}")
  math(EXPR failures "${failures} + 1")
endif()

# Cases between features. Each case names:
#   <case>_features  "<f>=<dep>,<dep>" per feature (declares those), "<f>!" for
#                    a feature without a declaration
#   <case>_includes  "<f>><g>": features/<f>/<f>.h includes "features/<g>/<g>.h"
#   <case>_files     "<path>|<text>": further files (QML, headers with QML types)
#   <case>_public    "<f>=<header>,<header>": the headers <f> declares public
#                    (else its own header when another feature includes it)
#   <case>_upward    the back-references reported, in order
#   <case>_expect    the findings between features, in order
# Neither _upward nor _expect: the check passes.
set(cases)

# QML types of feature b, of every kind a name can come from: a QML file, a
# C++ class registered by its own name and one registered under another.
set(b_qml_types
  "features/b/views/BCard.qml|Item {}\n"
  "features/b/viewmodels/b_model.h|class BModel : public QObject {\n    Q_OBJECT\n    QML_ELEMENT\n}\n"
  "features/b/viewmodels/b_named.h|class BNamedModel : public QObject {\n    Q_OBJECT\n    QML_NAMED_ELEMENT(BNamed)\n    QML_SINGLETON\n}\n")
# Feature a's QML naming them in each place a type stands, one file each.
set(a_qml_uses
  "features/a/views/AObject.qml|Item {\n    BCard { width: 2 }\n}\n"
  "features/a/views/AAttached.qml|Item {\n    width: BNamed.size\n}\n"
  "features/a/views/ATyped.qml|Item {\n    property BModel model: null\n    property list<BCard> cards\n}\n"
  "features/a/views/ACast.qml|Item {\n    function f(x) { return (x as BCard) !== null }\n}\n"
  "features/a/views/ALoader.qml|Loader {\n    source: Qt.resolvedUrl(\"../../b/views/BCard.qml\")\n}\n")

list(APPEND cases undeclared_include_refused)
set(undeclared_include_refused_features "a=" "b=")
set(undeclared_include_refused_includes "a>b")
set(undeclared_include_refused_expect
  "features/a/a.h: includes \"features/b/b.h\": a does not declare b")

list(APPEND cases declared_include_accepted)
set(declared_include_accepted_features "a=b" "b=")
set(declared_include_accepted_includes "a>b")

list(APPEND cases declared_cycle_refused)
set(declared_cycle_refused_features "a=b" "b=c" "c=a" "d=a")
set(declared_cycle_refused_includes "a>b" "b>c" "c>a" "d>a")
set(declared_cycle_refused_expect "features/*/feature.cmake: declared cycle a -> b -> c -> a")

list(APPEND cases unused_declaration_refused)
set(unused_declaration_refused_features "a=b" "b=")
set(unused_declaration_refused_expect "features/a/feature.cmake: declares b but uses nothing of it")

list(APPEND cases qml_use_of_undeclared_feature_refused)
set(qml_use_of_undeclared_feature_refused_features "a=" "b=")
set(qml_use_of_undeclared_feature_refused_files ${b_qml_types} ${a_qml_uses})
set(qml_use_of_undeclared_feature_refused_expect
  "features/a/views/AAttached.qml: uses BNamed (features/b/viewmodels/b_named.h): a does not declare b"
  "features/a/views/ACast.qml: uses BCard (features/b/views/BCard.qml): a does not declare b"
  "features/a/views/ALoader.qml: loads \"features/b/views/BCard.qml\": a does not declare b"
  "features/a/views/AObject.qml: uses BCard (features/b/views/BCard.qml): a does not declare b"
  "features/a/views/ATyped.qml: uses BCard (features/b/views/BCard.qml): a does not declare b"
  "features/a/views/ATyped.qml: uses BModel (features/b/viewmodels/b_model.h): a does not declare b")

# Declared, a QML use is a use: a declares b and includes nothing of it.
list(APPEND cases qml_use_of_declared_feature_accepted)
set(qml_use_of_declared_feature_accepted_features "a=b" "b=")
set(qml_use_of_declared_feature_accepted_files ${b_qml_types} ${a_qml_uses})

# Names in strings and comments, as members, or as a part of a longer name
# are no uses.
list(APPEND cases qml_names_outside_type_places_ignored)
set(qml_names_outside_type_places_ignored_features "a=" "b=")
set(qml_names_outside_type_places_ignored_files ${b_qml_types}
  "features/a/views/AText.qml|Item {\n    // BCard { } as BCard\n    /* BModel {\n       BNamed.size */\n    property string s: \"BCard { x: BNamed.size }\"\n    property string t: 'as BModel'\n    property int n: other.BCard.x + other.BModel\n    ABCard {}\n}\n"
  "features/a/views/ABCard.qml|Item {}\n")

# A QML-only use closes a cycle like an include.
list(APPEND cases qml_use_closing_a_cycle_refused)
set(qml_use_closing_a_cycle_refused_features "a=b" "b=a")
set(qml_use_closing_a_cycle_refused_includes "a>b")
set(qml_use_closing_a_cycle_refused_files "features/b/views/BView.qml|Item {\n    AItem {}\n}\n"
  "features/a/views/AItem.qml|Item {}\n")
set(qml_use_closing_a_cycle_refused_expect "features/*/feature.cmake: declared cycle a -> b -> a")

# The app's own types (its QML, its view models) are above every feature;
# the shared controls' types (the theme) are not.
list(APPEND cases qml_use_of_app_type_refused)
set(qml_use_of_app_type_refused_features "a=")
set(qml_use_of_app_type_refused_files
  "app/qml/AppPage.qml|Item {}\n"
  "app/app_page_model.h|class AppPageModel : public QObject {\n    Q_OBJECT\n    QML_ELEMENT\n}\n"
  "shared/qml/theme_facade.h|class ThemeFacade : public QObject {\n    Q_OBJECT\n    QML_NAMED_ELEMENT(Theme)\n    QML_SINGLETON\n}\n"
  "features/a/views/AView.qml|Item {\n    color: Theme.ink\n    AppPage {}\n    AppPageModel { id: m }\n}\n"
  "shared/qml/SharedButton.qml|Item {\n    color: Theme.ink\n    AppPage {}\n}\n")
set(qml_use_of_app_type_refused_upward
  "features/a/views/AView.qml: uses AppPage (app/qml/AppPage.qml): features must not depend on app"
  "features/a/views/AView.qml: uses AppPageModel (app/app_page_model.h): features must not depend on app"
  "shared/qml/SharedButton.qml: uses AppPage (app/qml/AppPage.qml): shared must not depend on app")

list(APPEND cases missing_declaration_refused)
set(missing_declaration_refused_features "a!" "b=")
set(missing_declaration_refused_expect
  "features/a/feature.cmake: missing (every feature declares the features it uses)")

list(APPEND cases unknown_feature_refused)
set(unknown_feature_refused_features "a=zz")
set(unknown_feature_refused_expect "features/a/feature.cmake: \"zz\" is not another feature")

# A feature's headers are its own unless it declares them public: another
# feature or the app including one it keeps is refused, a public one is
# accepted, and a public one nothing outside includes is refused.
list(APPEND cases private_header_refused)
set(private_header_refused_features "a=b" "b=")
set(private_header_refused_public "b=b.h")
set(private_header_refused_files
  "features/b/services/b_detail.h|#pragma once\n"
  "features/a/a.cpp|#include \"features/b/b.h\"\n#include \"features/b/services/b_detail.h\"\n"
  "app/composition.cpp|#include \"features/b/b.h\"\n#include \"features/b/services/b_detail.h\"\n")
set(private_header_refused_expect
  "app/composition.cpp: includes \"features/b/services/b_detail.h\", which b keeps to itself (not PUBLIC in features/b/feature.cmake)"
  "features/a/a.cpp: includes \"features/b/services/b_detail.h\", which b keeps to itself (not PUBLIC in features/b/feature.cmake)")

list(APPEND cases public_header_accepted)
set(public_header_accepted_features "a=b" "b=")
set(public_header_accepted_public "b=services/b_detail.h")
set(public_header_accepted_files
  "features/b/services/b_detail.h|#pragma once\n"
  "features/b/b.cpp|#include \"features/b/services/b_detail.h\"\n"
  "features/a/a.cpp|#include \"features/b/services/b_detail.h\"\n")

list(APPEND cases unused_public_header_refused)
set(unused_public_header_refused_features "a=" "b=")
set(unused_public_header_refused_public "b=b.h,services/gone.h")
set(unused_public_header_refused_expect
  "features/b/feature.cmake: its public header services/gone.h does not exist"
  "features/b/feature.cmake: declares b.h public but nothing outside includes it"
  "features/b/feature.cmake: declares services/gone.h public but nothing outside includes it")

foreach(case IN LISTS cases)
  set(root ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ${case}_features)
    string(REGEX MATCH "^[a-z]+" feature "${entry}")
    set(header "#pragma once\n")
    foreach(include IN LISTS ${case}_includes)
      if(include MATCHES "^${feature}>(.+)$")
        string(APPEND header "#include \"features/${CMAKE_MATCH_1}/${CMAKE_MATCH_1}.h\"\n")
      endif()
    endforeach()
    file(WRITE ${root}/features/${feature}/${feature}.h "${header}")
    if(entry MATCHES "=(.*)$")
      string(REPLACE "," " " deps "${CMAKE_MATCH_1}")
      set(declaration "corvanell_feature(${feature}")
      if(NOT deps STREQUAL "")
        string(APPEND declaration " DEPENDS ${deps}")
      endif()
      # Its public headers: its own header when another feature includes it,
      # or what the case names.
      set(public)
      foreach(include IN LISTS ${case}_includes)
        if(include MATCHES ">${feature}$")
          set(public "${feature}.h")
        endif()
      endforeach()
      foreach(publics IN LISTS ${case}_public)
        if(publics MATCHES "^${feature}=(.*)$")
          string(REPLACE "," " " public "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      if(NOT public STREQUAL "")
        string(APPEND declaration " PUBLIC ${public}")
      endif()
      file(WRITE ${root}/features/${feature}/feature.cmake "${declaration})\n")
    endif()
  endforeach()
  foreach(entry IN LISTS ${case}_files)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} path)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${entry}" ${bar} -1 text)
    file(WRITE ${root}/${path} "${text}")
  endforeach()
  run_check(${root} report result)
  if(${case}_expect OR ${case}_upward)
    set(expected)
    foreach(line IN LISTS ${case}_upward ${case}_expect)
      string(APPEND expected "${line}\n")
    endforeach()
    list(LENGTH ${case}_upward count)
    if(count GREATER 0)
      string(APPEND expected
        "layering: ${count} back-reference(s), dependencies point modules -> app -> features -> shared -> core\n")
    endif()
    list(LENGTH ${case}_expect count)
    if(count GREATER 0)
      string(APPEND expected
        "layering: ${count} finding(s) between features, each feature declares what it uses, in one direction\n")
    endif()
    if(result EQUAL 0 OR NOT report STREQUAL expected)
      message("${case}: the check reported (exit ${result}):\n${report}\nexpected a failure with:\n${expected}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT result EQUAL 0)
    message("${case}: the check refused a sound tree:\n${report}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "the layering check missed or misreported ${failures} case(s)")
endif()
list(LENGTH cases count)
message("the layering check refuses every fault of the fixture and of ${count} cases between features")
