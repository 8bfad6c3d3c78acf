# talvo_library(<folder> [QT | QT_CORE] [PART <name> SOURCES <files>...] [DEPS <targets>...])
# Without PART: builds every .cpp/.h of the calling folder that no part claimed into talvo_<folder>.
# With PART: builds the listed files of the folder into talvo_<folder>_<name>; parts come before
# the folder's own library, which then leaves their files out.
# QT links Qt Core, Gui, Widgets and Network; QT_CORE links Qt Core only; with neither the library
# is Qt-free: no Qt include folders, no moc, and talvo_check_qt_free() proves nothing it links
# reaches Qt.
# The Qt headers most of the Qt libraries' files include, parsed once per library in Release
# builds (TALVO_PCH): about a quarter of each such file's compile time. Qt-free libraries never get
# them, and the ci build and the tests compile without them, so a file that forgets one of its
# includes still fails there.
set(TALVO_QT_PCH <QApplication> <QCheckBox> <QDateTime> <QDialog> <QDialogButtonBox> <QDir>
  <QFileInfo> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QPainter> <QPointer> <QPushButton>
  <QString> <QTimer> <QVBoxLayout> <QWidget> <functional> <memory> <string> <vector>)

function(talvo_library folder)
  cmake_parse_arguments(ARG "QT;QT_CORE" "PART" "SOURCES;DEPS" ${ARGN})
  get_directory_property(claimed TALVO_CLAIMED_SOURCES)
  if(ARG_PART)
    set(target talvo_${folder}_${ARG_PART})
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
    foreach(source IN LISTS sources)
      if(NOT EXISTS ${source})
        message(FATAL_ERROR "${target}: no such file ${source}")
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY TALVO_CLAIMED_SOURCES ${sources})
  else()
    set(target talvo_${folder})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    # A folder's program entry points (main.cpp, *_main.cpp) stay out of its library.
    list(FILTER sources EXCLUDE REGEX "(^|/)([a-z_]*_)?main\\.cpp$")
    if(claimed)
      list(REMOVE_ITEM sources ${claimed})
    endif()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_QT)
    target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
    if(TALVO_PCH AND CMAKE_BUILD_TYPE STREQUAL "Release")
      target_precompile_headers(${target} PRIVATE ${TALVO_QT_PCH})
    endif()
  elseif(ARG_QT_CORE)
    target_link_libraries(${target} PUBLIC Qt6::Core)
  else()
    talvo_mark_qt_free(${target})
  endif()
endfunction()

# Registers a target whose whole link closure must stay free of Qt.
function(talvo_mark_qt_free target)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  set_property(GLOBAL APPEND PROPERTY TALVO_QT_FREE_TARGETS ${target})
endfunction()

# Collects into <out> the Qt items that <target> links, directly or through other targets.
function(_talvo_qt_links target out)
  set(found "")
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    # $<LINK_ONLY:x> and other generator expressions wrap plain names: look at the name inside.
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" name "${current}")
    # Qt targets (Qt6::Core), or the libraries themselves (/usr/lib/.../libQt6Core.so, -lQt6Core).
    if(name MATCHES "^Qt[0-9]*::" OR name MATCHES "(^|/|-l)(lib)?Qt[0-9]+[A-Z]")
      list(APPEND found ${name})
      continue()
    endif()
    if(NOT TARGET ${name})
      continue()
    endif()
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(imported ${name} IMPORTED)
    get_target_property(interface ${name} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
    if(NOT imported)
      get_target_property(direct ${name} LINK_LIBRARIES)
      if(direct)
        list(APPEND pending ${direct})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Fails the configure when a target marked Qt-free links a Qt library.
function(talvo_check_qt_free)
  get_property(targets GLOBAL PROPERTY TALVO_QT_FREE_TARGETS)
  set(failures "")
  foreach(target IN LISTS targets)
    _talvo_qt_links(${target} qt)
    if(qt)
      list(JOIN qt ", " qt)
      string(APPEND failures "\n  ${target} links ${qt}")
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "Qt-free targets link Qt:${failures}")
  endif()
endfunction()

# talvo_test(<name> [QT_FREE] SOURCES <files>... DEPS <targets>...)
# One GoogleTest executable; every test case becomes a ctest test. QT_FREE holds the test to
# Qt-free libraries (checked like the libraries themselves).
function(talvo_test name)
  cmake_parse_arguments(ARG "QT_FREE" "" "SOURCES;DEPS" ${ARGN})
  # Every test starts from a known environment (tests/support/clean_environment.cpp).
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/clean_environment.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_QT_FREE)
    talvo_mark_qt_free(${name})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()
