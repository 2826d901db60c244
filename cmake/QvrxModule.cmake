# qvrx_module(NAME <name> [DEPS <targets...>] [LABEL <label>] [QT])
#
# One static library per source folder: every *.cpp in the folder except *_test.cpp and
# *_fuzz.cpp. Unit tests sit beside the code (*_test.cpp) and form one test executable
# <name>_tests, whose cases CTest discovers individually.
#
# With -DQVRX_FUZZ=ON (clang) every <target>_fuzz.cpp becomes a libFuzzer executable <target>_fuzz,
# linked with the folder's library and built by the target "fuzzers", and a CTest test of the
# same name (label "fuzz") that runs it for QVRX_FUZZ_SECONDS on a fresh corpus grown from the
# seeds beside it (<target>_fuzz_seeds/) and the inputs that once made it fail
# (<target>_fuzz_crashes/, kept as a regression corpus); see cmake/RunFuzzer.cmake.
set(QVRX_FUZZ_SECONDS 25 CACHE STRING "Length of each fuzz target's run in the fuzz tests")
function(qvrx_module)
  cmake_parse_arguments(M "QT" "NAME;LABEL" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_LABEL)
    set(M_LABEL unit)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  file(GLOB testhelpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testhelper.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM srcs ${fuzzers})
  endif()
  if(testhelpers)
    list(REMOVE_ITEM srcs ${testhelpers})
  endif()
  set(lib qvrx_${M_NAME})
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${M_DEPS})
    if(M_QT)
      set_target_properties(${lib} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${M_DEPS})
  endif()
  if(tests)
    add_executable(${M_NAME}_tests ${tests} ${testhelpers})
    target_link_libraries(${M_NAME}_tests PRIVATE ${lib} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(M_QT)
      set_target_properties(${M_NAME}_tests PROPERTIES AUTOMOC ON)
    endif()
    gtest_discover_tests(${M_NAME}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${M_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(QVRX_FUZZ)
    foreach(f ${fuzzers})
      get_filename_component(fuzzer ${f} NAME_WE)
      add_executable(${fuzzer} EXCLUDE_FROM_ALL ${f})
      target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${fuzzer} PRIVATE ${lib})
      add_dependencies(fuzzers ${fuzzer})
      add_test(NAME ${fuzzer}
        COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${fuzzer}> -DSECONDS=${QVRX_FUZZ_SECONDS}
                -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer}_seeds
                -DCRASHES=${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer}_crashes
                -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${fuzzer}_run
                -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
      set_tests_properties(${fuzzer} PROPERTIES LABELS fuzz)
    endforeach()
  endif()
endfunction()
