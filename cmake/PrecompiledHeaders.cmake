# Precompiled headers: the standard, Qt and GoogleTest headers that most files include are parsed
# once per build instead of once per file, which was over a fifth of a file's compile time.
#
# Every library and program of the build takes one, shared by the targets whose options would
# build the same: one for the programs that compile against GoogleTest (the tests, the screens
# tool), which adds it, and one for the rest; a target with compile options of its own gets one
# built with them (-ffp-contract=off must hold for the inline functions of the headers too). Each
# is made by a small target of its own, so no file waits for a library of the project to build
# first. GCC refuses a precompiled header that does not fit a file (-Winvalid-pch, an error under
# -Werror) rather than use it wrongly.
#
# A header that lacks an include of its own still compiles with them: configure with -DVS_PCH=OFF
# to check that every header stands alone.

# Included by at least about one file in ten; a file that needs none of them pays only the loading.
set(VS_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <functional>
  <limits> <map> <memory> <mutex> <optional> <thread> <utility> <vector>
  <QAction> <QApplication> <QBuffer> <QByteArray> <QColor> <QColorSpace> <QCoreApplication>
  <QDateTime> <QDebug> <QDir> <QEvent> <QFile> <QFileInfo> <QFont> <QFontMetricsF> <QGridLayout>
  <QHBoxLayout> <QHash> <QImage> <QKeyEvent> <QLabel> <QList> <QMenu> <QMouseEvent> <QObject>
  <QPainter> <QPainterPath> <QPointer> <QProcess> <QSet> <QString> <QStringList> <QTemporaryDir>
  <QThread> <QTimer> <QUrl> <QVBoxLayout> <QVariant> <QVariantMap> <QWidget>)
# QTest stays out: its headers read QT_TESTCASE_BUILDDIR, which differs in each test folder.
set(VS_PCH_TEST_HEADERS <gtest/gtest.h>)

# The targets defined in DIR and below it.
function(_vs_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vs_pch_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether TARGET compiles against GoogleTest: GTest::gtest among its libraries or their interfaces.
function(_vs_pch_uses_gtest target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  set(${out} FALSE PARENT_SCOPE)
  while(queue)
    list(POP_FRONT queue lib)
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(lib MATCHES "^GTest::(gtest|GTest)$" OR aliased MATCHES "^GTest::(gtest|GTest)$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
endfunction()

# Gives every library and program of the project the precompiled header that fits it.
function(vs_precompile_headers)
  set(empty ${PROJECT_BINARY_DIR}/pch/empty.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "// The owner of a precompiled header compiles nothing else.\n")
  _vs_pch_targets(${PROJECT_SOURCE_DIR} targets)
  set(owners "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _vs_pch_uses_gtest(${target} tests)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    string(REPLACE ";" " " key "${tests} ${options}")
    list(FIND owners "${key}" index)
    if(index EQUAL -1)
      list(LENGTH owners index)
      list(APPEND owners "${key}")
    endif()
    set(owner vireo_pch_${index})
    if(NOT TARGET ${owner})
      add_library(${owner} OBJECT ${empty})
      set_target_properties(${owner} PROPERTIES AUTOMOC OFF COMPILE_OPTIONS "${options}")
      # GCC takes a precompiled header only where every macro it was made with is defined the
      # same way: the owner has Qt Core's definitions alone, which every target has, and finds the
      # headers of Qt Gui and Widgets without defining theirs.
      target_link_libraries(${owner} PRIVATE Qt6::Core)
      target_include_directories(${owner} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
      if(tests)
        target_link_libraries(${owner} PRIVATE GTest::gtest)
        target_precompile_headers(${owner} PRIVATE ${VS_PCH_HEADERS} ${VS_PCH_TEST_HEADERS})
      else()
        target_precompile_headers(${owner} PRIVATE ${VS_PCH_HEADERS})
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()
