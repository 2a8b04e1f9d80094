# Every target of the project builds warning-free at -Wall -Wextra.
function(unitsetter_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # At -O3 GCC 12 takes libstdc++'s own string copies for overlapping or
  # oversized ones wherever strings are joined (known false positives of
  # that version); those two warnings say nothing of our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
  if(UNITSETTER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A folder's sources are picked up by pattern, so that adding a file to a
# folder needs no edit of a shared list.
function(unitsetter_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test code joins strings everywhere; in an optimised build GCC 12 also
# takes libstdc++'s copies there for out-of-bounds ones (a false positive of
# that version). The shipped code keeps the warning, and the sanitizer
# builds check the tests' copies as they run.
function(unitsetter_test_warnings target)
  unitsetter_warnings(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds)
  endif()
endfunction()

# The main that every test program shares, compiled once, with the headers
# that nearly every test includes precompiled once for all of them: GoogleTest
# and Qt's widgets cost more to compile than most tests themselves.
function(unitsetter_test_main)
  if(TARGET unitsetter_test_main)
    return()
  endif()
  add_library(unitsetter_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/gtest_main.cpp)
  unitsetter_test_warnings(unitsetter_test_main)
  target_link_libraries(unitsetter_test_main PUBLIC GTest::gtest GTest::gmock Qt6::Widgets)
  # Nothing here may depend on a macro that differs between test folders
  # (Qt Test's build-directory macros do), or the header is not reused.
  target_precompile_headers(unitsetter_test_main PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <QApplication> <QWidget> <QComboBox> <QLineEdit> <QCheckBox> <QLabel>
    <QPushButton> <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <string> <thread> <vector>)
endfunction()

# The throw-away PostgreSQL server of the tests and benchmarks, built once
# for both (the benchmarks may be built without the tests).
function(unitsetter_test_postgres)
  if(TARGET unitsetter_test_postgres)
    return()
  endif()
  add_library(unitsetter_test_postgres STATIC ${PROJECT_SOURCE_DIR}/tests/support/postgres_cluster.cpp
              ${PROJECT_SOURCE_DIR}/tests/support/tcp_proxy.cpp)
  unitsetter_test_warnings(unitsetter_test_postgres)
  target_include_directories(unitsetter_test_postgres PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(unitsetter_test_postgres PUBLIC PkgConfig::LIBPQ)
endfunction()

# One test program per test folder; each gtest case is its own CTest test.
function(unitsetter_gtest name dir)
  unitsetter_sources(test_sources ${dir})
  if(NOT test_sources)
    return()
  endif()
  unitsetter_test_main()
  add_executable(${name} ${test_sources})
  unitsetter_test_warnings(${name})
  # The shared main brings GoogleTest and Qt's widgets with it.
  target_link_libraries(${name} PRIVATE unitsetter_test_main ${ARGN})
  target_precompile_headers(${name} REUSE_FROM unitsetter_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test data files are found beside the tests' sources.
  target_compile_definitions(${name} PRIVATE UNITSETTER_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A library made of every source in a folder; a folder with headers only yet
# is an interface library, so targets can depend on it before it has sources.
function(unitsetter_library name dir)
  unitsetter_sources(lib_sources ${dir})
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    unitsetter_warnings(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
