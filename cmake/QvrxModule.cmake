# qvrx_module(NAME <name> [DEPS <targets...>] [TEST_DEPS <targets...>] [LABEL <label>] [QT]
#             [EACH_CASE_ALONE] [TESTS_WITH <host>])
#
# One static library per source folder: every *.cpp in the folder except *_test.cpp and
# *_fuzz.cpp. Unit tests sit beside the code (*_test.cpp) and form one test executable
# <name>_tests, whose cases CTest discovers individually (label <label>, "unit" unless given:
# `ctest -R <case>` runs one case in a process of its own).
#
# The test command runs the label "batch": each test executable in a few processes, each running
# its share of the cases (GoogleTest's sharding), so that the program's start, Qt and the prepared
# installation are paid once per share instead of once per case. EACH_CASE_ALONE keeps a process
# per case, for a folder whose cases cannot yet share a process: its cases carry the label "batch"
# instead of <label>.
#
# TESTS_WITH <host> builds a small folder's tests and test helpers into <host>_tests, the test
# executable of a folder later in src/CMakeLists.txt's order, linked with this folder's library and
# TEST_DEPS: one executable less to link in every build tree. The host's fixtures and definitions
# then serve these tests too.
#
# With -DQVRX_FUZZ=ON (clang) every <target>_fuzz.cpp becomes a libFuzzer executable <target>_fuzz,
# linked with the folder's library and built by the target "fuzzers", and a CTest test of the
# same name (label "fuzz") that runs it for QVRX_FUZZ_SECONDS on a fresh corpus grown from the
# seeds beside it (<target>_fuzz_seeds/) and the inputs that once made it fail
# (<target>_fuzz_crashes/, kept as a regression corpus); see cmake/RunFuzzer.cmake.
# 20 s: every seed and every input of the regression corpus runs within the first seconds, before
# libFuzzer's "INITED" line (its coverage the same however long the run); the rest of the time
# grows a fresh corpus from them.
set(QVRX_FUZZ_SECONDS 20 CACHE STRING "Length of each fuzz target's run in the fuzz tests")
set(QVRX_FUZZ_COVERED_OPTIONS -fsanitize=fuzzer-no-link $<$<CONFIG:Debug>:-O1>)

# qvrx_pch(<target> <kind>): with QVRX_PCH, the target reads the C++ library's headers (and, for
# the kind "tests", the test framework's; for a target that links Qt, Qt's most used ones) from one
# precompiled header per build tree, kind and use of Qt (cmake/pch/), instead of from the headers
# themselves in each of its groups of sources. A precompiled header serves only sources compiled
# alike, so each kind has its own, compiled with that kind's options by the target
# qvrx_pch_<kind>[_qt]: "library" (the folders' libraries and the programs), "covered" (the
# libraries compiled with the fuzzers' coverage) and "tests" (the test executables). Every such
# source is compiled position-independent (-fPIC), as Qt asks of the sources that use it, also where
# it does not use Qt and in an executable (whose own property would give -fPIE). The folders below the window
# layer (values, files, tables, expressions) use no Qt and read no Qt header.
function(qvrx_pch target kind)
  get_target_property(type ${target} TYPE)
  if(kind STREQUAL "tests" OR type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(NOT QVRX_PCH)
    return()
  endif()
  qvrx_links_qt(${target} qt)
  set(holder qvrx_pch_${kind})
  set(headers ${PROJECT_SOURCE_DIR}/cmake/pch/library.h)
  if(kind STREQUAL "tests")
    set(headers ${PROJECT_SOURCE_DIR}/cmake/pch/tests.h)
  endif()
  if(qt)
    set(holder ${holder}_qt)
    list(APPEND headers ${PROJECT_SOURCE_DIR}/cmake/pch/qt.h)
    # The header's text is read where ccache preprocesses a source: the target needs Qt's include
    # folders, and the macros of the precompiled header's Qt modules.
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  if(NOT TARGET ${holder})
    add_library(${holder} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/anchor.cpp)
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${holder} PRIVATE ${headers})
    if(qt)
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
    endif()
    if(kind STREQUAL "tests")
      target_link_libraries(${holder} PRIVATE GTest::gtest)
      if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
        target_compile_options(${holder} PRIVATE -O0)
      endif()
    elseif(kind STREQUAL "covered")
      target_compile_options(${holder} PRIVATE ${QVRX_FUZZ_COVERED_OPTIONS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # ccache caches a source that reads a precompiled header only when the header's name stands
    # in the preprocessed output.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# qvrx_links_qt(<target> <var>): sets <var> to whether the target links Qt, itself or through the
# libraries it links.
function(qvrx_links_qt target var)
  set(todo ${target})
  set(seen)
  set(found OFF)
  while(todo AND NOT found)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    set(libs)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(l ${libs})
      if(l MATCHES "^Qt6::")
        set(found ON)
      elseif(l MATCHES "^qvrx_" AND TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(qvrx_module)
  cmake_parse_arguments(M "QT;EACH_CASE_ALONE" "NAME;LABEL;TESTS_WITH" "DEPS;TEST_DEPS" ${ARGN})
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
    qvrx_unity(${lib})
    if(QVRX_FUZZ AND M_NAME IN_LIST QVRX_FUZZ_COVERED)
      # Coverage guides the fuzzers through this folder's code; in an unoptimised tree the folder is
      # compiled at -O1, which runs the fuzzers several times as many inputs in their fixed time for
      # a few seconds more of compiling.
      target_compile_options(${lib} PRIVATE ${QVRX_FUZZ_COVERED_OPTIONS})
      qvrx_pch(${lib} covered)
    else()
      qvrx_pch(${lib} library)
    endif()
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${M_DEPS})
  endif()
  if(tests AND M_TESTS_WITH)
    # Handed on to the host folder, which builds them into its own test executable.
    if(TARGET qvrx_${M_TESTS_WITH})
      message(FATAL_ERROR "${M_NAME}: TESTS_WITH ${M_TESTS_WITH} needs ${M_TESTS_WITH} later in src/CMakeLists.txt")
    endif()
    set_property(GLOBAL APPEND PROPERTY QVRX_JOINED_TESTS_${M_TESTS_WITH} ${tests})
    set_property(GLOBAL APPEND PROPERTY QVRX_JOINED_HELPERS_${M_TESTS_WITH} ${testhelpers})
    set_property(GLOBAL APPEND PROPERTY QVRX_JOINED_LIBS_${M_TESTS_WITH} ${lib} ${M_TEST_DEPS})
    set(tests)
  else()
    # The tests of the folders that join this one's executable (TESTS_WITH <name>).
    get_property(joined_tests GLOBAL PROPERTY QVRX_JOINED_TESTS_${M_NAME})
    get_property(joined_helpers GLOBAL PROPERTY QVRX_JOINED_HELPERS_${M_NAME})
    get_property(joined_libs GLOBAL PROPERTY QVRX_JOINED_LIBS_${M_NAME})
    list(APPEND tests ${joined_tests})
    list(APPEND testhelpers ${joined_helpers})
  endif()
  if(tests)
    add_executable(${M_NAME}_tests ${tests} ${testhelpers})
    target_link_libraries(${M_NAME}_tests PRIVATE ${lib} ${joined_libs} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(M_QT)
      set_target_properties(${M_NAME}_tests PROPERTIES AUTOMOC ON)
    endif()
    qvrx_unity(${M_NAME}_tests)
    add_dependencies(unit_tests ${M_NAME}_tests)
    if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/src/platform/")
      add_dependencies(platform_tests ${M_NAME}_tests)
    endif()
    # In an optimised tree the tests' own code is compiled without optimisation: the program code
    # they test keeps the tree's optimisation (it comes from the folders' libraries, as in the
    # program users run), and test code compiles in half the time at -O0.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
      target_compile_options(${M_NAME}_tests PRIVATE -O0)
    endif()
    qvrx_pch(${M_NAME}_tests tests)
    # (One label only: the discovered tests' properties do not keep a list.)
    set(case_label ${M_LABEL})
    if(M_EACH_CASE_ALONE)
      set(case_label batch)
    endif()
    gtest_discover_tests(${M_NAME}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${case_label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(NOT M_EACH_CASE_ALONE)
      qvrx_test_shards(${M_NAME}_tests ${tests})
    endif()
  endif()
  if(QVRX_FUZZ)
    foreach(f ${fuzzers})
      get_filename_component(fuzzer ${f} NAME_WE)
      add_executable(${fuzzer} EXCLUDE_FROM_ALL ${f})
      target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer $<$<CONFIG:Debug>:-O1>)
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${fuzzer} PRIVATE ${lib})
      add_dependencies(fuzzers ${fuzzer})
      add_test(NAME ${fuzzer}
        COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${fuzzer}> -DSECONDS=${QVRX_FUZZ_SECONDS}
                -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer}_seeds
                -DCRASHES=${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer}_crashes
                -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${fuzzer}_run
                -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
      # The sanitizers' settings go with the test itself, so that "ctest -L fuzz" passes without
      # the test script: leaks are found, except the allocations the font configuration and Qt
      # keep for the life of the process (scripts/lsan.supp).
      set_tests_properties(${fuzzer} PROPERTIES LABELS fuzz ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endforeach()
  endif()
endfunction()

# qvrx_test_shards(<test executable> <test sources...>): the CTest tests of label "batch" that run
# the executable's cases in shares of about 40 cases, one process each
# (<executable>.share<i>of<n>); a folder whose cases are long (kill walks) sets QVRX_SHARE_CASES
# before qvrx_module() for smaller shares, so that no share comes near the test bound on a busy
# machine. The platform layer's shares also carry the label "platform", which the test command
# runs in the sanitizer tree.
function(qvrx_test_shards exe)
  set(cases 0)
  foreach(f ${ARGN})
    file(STRINGS ${f} found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    list(LENGTH found n)
    math(EXPR cases "${cases} + ${n}")
  endforeach()
  set(per 40)
  if(QVRX_SHARE_CASES)
    set(per ${QVRX_SHARE_CASES})
  endif()
  math(EXPR shares "(${cases} + ${per} - 1) / ${per}")
  if(shares LESS 1)
    set(shares 1)
  endif()
  # Each share's part of the seconds the executable's shares took in a full run
  # (cmake/test_costs.txt) is its COST: ctest starts the long shares first, so that the short ones
  # and the scenarios fill the end on few cores instead of one long share running there alone (a
  # clone's first run has no timings of its own). An executable not listed counts as short.
  set(cost 0)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/test_costs.txt listed REGEX "^${exe} [0-9]+$")
  if(listed)
    string(REGEX REPLACE "^[^ ]+ " "" total "${listed}")
    math(EXPR cost "${total} / ${shares}")
  endif()
  set(labels batch)
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/src/platform/")
    list(APPEND labels platform)
  endif()
  foreach(i RANGE 1 ${shares})
    math(EXPR index "${i} - 1")
    add_test(NAME ${exe}.share${i}of${shares} COMMAND ${exe})
    set_tests_properties(${exe}.share${i}of${shares} PROPERTIES LABELS "${labels}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shares};GTEST_SHARD_INDEX=${index}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} COST ${cost})
  endforeach()
endfunction()

# qvrx_unity(<target>): with QVRX_UNITY, the target's sources are compiled in groups of up to
# eight, each group as one file; sources with the same file-local names go into different groups
# (cmake/unity_groups.py). The targets are collected, and the grouping runs once for the whole tree
# when the top-level CMakeLists.txt is done (one start of Python, each header read once), so that
# the sources added to a target after qvrx_module() are grouped too.
function(qvrx_unity target)
  if(QVRX_UNITY)
    get_property(scheduled GLOBAL PROPERTY QVRX_UNITY_SCHEDULED)
    if(NOT scheduled)
      set_property(GLOBAL PROPERTY QVRX_UNITY_SCHEDULED ON)
      cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qvrx_unity_all)
    endif()
    set_property(GLOBAL APPEND PROPERTY QVRX_UNITY_TARGETS ${target})
  endif()
endfunction()

function(qvrx_unity_all)
  get_property(targets GLOBAL PROPERTY QVRX_UNITY_TARGETS)
  # One line "<target> <source>" per source of each target, sorted per target.
  set(listing "")
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(files)
    foreach(s ${sources})
      if(s MATCHES "\\.cpp$" AND NOT s MATCHES "\\$<")
        get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
        list(APPEND files ${abs})
      endif()
    endforeach()
    list(SORT files)
    foreach(f ${files})
      string(APPEND listing "${target} ${f}\n")
    endforeach()
  endforeach()
  set(listfile ${PROJECT_BINARY_DIR}/unity_sources.txt)
  file(WRITE ${listfile} "${listing}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py 8 "${PROJECT_SOURCE_DIR}/src"
                          --targets ${listfile}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "cmake/unity_groups.py failed: the sources are compiled one by one")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(grouped)
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) ([0-9]+) (.+)$")
      set_source_files_properties(${CMAKE_MATCH_3} TARGET_DIRECTORY ${CMAKE_MATCH_1}
                                  PROPERTIES UNITY_GROUP ${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
      list(APPEND grouped ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES grouped)
  foreach(target ${grouped})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()
