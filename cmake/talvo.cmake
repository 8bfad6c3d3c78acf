# talvo_library(<folder> [QT] [DEPS <targets>...])
# Builds every .cpp of the calling folder into the library target talvo_<folder>.
function(talvo_library folder)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A folder's program entry points (main.cpp, *_main.cpp) stay out of its library.
  list(FILTER sources EXCLUDE REGEX "(^|/)([a-z_]*_)?main\\.cpp$")
  add_library(talvo_${folder} STATIC ${sources})
  target_include_directories(talvo_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(talvo_${folder} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_QT)
    target_link_libraries(talvo_${folder} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
  endif()
endfunction()

# talvo_test(<name> SOURCES <files>... DEPS <targets>...)
# One GoogleTest executable; every test case becomes a ctest test.
function(talvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()
