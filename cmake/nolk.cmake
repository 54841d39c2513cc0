# nolk_library(NAME SRCS a.cpp b.cpp DEPS nolk::errors fmt::fmt)
#   A static library nolk_NAME, aliased nolk::NAME. Includes are rooted at src/
#   ("errors/error.h"). DEPS are public: they show the layering.
function(nolk_library NAME)
  cmake_parse_arguments(A "" "" "SRCS;DEPS" ${ARGN})
  add_library(nolk_${NAME} STATIC ${A_SRCS})
  add_library(nolk::${NAME} ALIAS nolk_${NAME})
  target_include_directories(nolk_${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nolk_${NAME} PUBLIC ${A_DEPS})
endfunction()

# nolk_test(NAME SRCS a_test.cpp DEPS nolk::errors)
#   A GoogleTest binary NAME_test; each test case is its own CTest test.
#   The shared test kit (nolk::testkit) is always linked.
function(nolk_test NAME)
  cmake_parse_arguments(A "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${NAME}_test ${A_SRCS})
  target_link_libraries(${NAME}_test PRIVATE ${A_DEPS} nolk::testkit GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${NAME}_test DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "NOLK_BINARY=$<TARGET_FILE:nolk>;NO_COLOR=")
endfunction()
