# nolk_library(NAME SRCS a.cpp b.cpp DEPS nolk::errors fmt::fmt)
#   A static library nolk_NAME, aliased nolk::NAME. Includes are rooted at src/
#   ("errors/error.h"). DEPS are public: they show the layering.
function(nolk_library NAME)
  cmake_parse_arguments(A "" "" "SRCS;DEPS" ${ARGN})
  add_library(nolk_${NAME} STATIC ${A_SRCS})
  add_library(nolk::${NAME} ALIAS nolk_${NAME})
  target_include_directories(nolk_${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  nolk_linked_in(deps ${A_DEPS})
  target_link_libraries(nolk_${NAME} PUBLIC ${deps})
endfunction()

# nolk_linked_in(OUT dep...)
#   The DEPS with fmt, yaml-cpp and RE2 swapped for the forms linked into the
#   program (header-only fmt, the static archives), where the top CMakeLists
#   found them: the dynamic linker is most of a short run's time.
function(nolk_linked_in OUT)
  set(out)
  foreach(dep IN LISTS ARGN)
    if(dep STREQUAL "fmt::fmt" AND TARGET nolk_linked_fmt)
      set(dep nolk_linked_fmt)
    elseif(dep STREQUAL "yaml-cpp" AND TARGET nolk_linked_yaml_cpp)
      set(dep nolk_linked_yaml_cpp)
    elseif(dep STREQUAL "PkgConfig::RE2" AND TARGET nolk_linked_re2)
      set(dep nolk_linked_re2)
    endif()
    list(APPEND out ${dep})
  endforeach()
  set(${OUT} ${out} PARENT_SCOPE)
endfunction()

# nolk_test(NAME SRCS a_test.cpp DEPS nolk::errors)
#   A GoogleTest binary NAME_test; each test case is its own CTest test.
#   The shared test kit (nolk::testkit) is always linked.
function(nolk_test NAME)
  cmake_parse_arguments(A "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${NAME}_test ${A_SRCS})
  nolk_linked_in(deps ${A_DEPS})
  target_link_libraries(${NAME}_test PRIVATE ${deps} nolk::testkit GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${NAME}_test DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "NOLK_BINARY=$<TARGET_FILE:nolk>;NO_COLOR=")
endfunction()
