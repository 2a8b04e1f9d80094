# Every target of the project builds warning-free at -Wall -Wextra.
function(unitsetter_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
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

# One test program per test folder; each gtest case is its own CTest test.
function(unitsetter_gtest name dir)
  unitsetter_sources(test_sources ${dir})
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources})
  unitsetter_warnings(${name})
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gtest_main.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test data files are found beside the tests' sources.
  target_compile_definitions(${name} PRIVATE UNITSETTER_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock Qt6::Widgets ${ARGN})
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
