# Compiler settings shared by every target, and helpers to declare tests and fuzzers.

# Pictures depend on single-precision arithmetic in the written order: no contraction
# into fused multiply-add, and never any fast-math relaxation.
add_compile_options(-ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wdouble-promotion -Wfloat-conversion)

if(KINORO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Once every access is instrumented, GCC's points-to analysis grows faster than the
  # code and weighs most on the largest lane units (a film or VHS band pass inlined for
  # every vector width). It only tells the optimiser what it may keep in registers; turned
  # off, every check stays and the tests run as fast.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-tree-pta)
  endif()
endif()

if(KINORO_TSAN)
  if(KINORO_SANITIZE OR KINORO_FUZZ)
    message(FATAL_ERROR "KINORO_TSAN excludes KINORO_SANITIZE and KINORO_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The checking builds compile with NDEBUG as an optimised build does, and keep the checks
# of the engine's internal rules (kinoro/common/detail/check.h) all the same.
if(KINORO_SANITIZE OR KINORO_TSAN OR KINORO_FUZZ)
  add_compile_definitions(KINORO_CHECKING_BUILD)
endif()

if(KINORO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KINORO_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kinoro_test_program(<target>)
# Settings every test program shares:
# - in an optimised build the test programs' own code compiles at -O1, faster than at
#   -O2 or -O3 (a Debug build leaves them at -O0): the engine and the plug-in they test
#   keep the build's level, the tests are a large share of a build's compile time, and
#   their references compute the same bits at any level (no contraction, no fast-math); a
#   folder may set KINORO_TEST_OPTIMISATION to another level for its own test programs;
# - a cross build's tests run through the emulator, and so must the children a test
#   starts from its own program (kinoro::testutil::run_self): it is built in as a command
#   line.
set(KINORO_TEST_OPTIMISATION -O1)
function(kinoro_test_program name)
  target_compile_options(${name} PRIVATE
    "$<$<NOT:$<CONFIG:Debug>>:${KINORO_TEST_OPTIMISATION}>")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    target_compile_definitions(${name} PRIVATE "KINORO_TEST_EMULATOR=\"${emulator}\"")
  endif()
endfunction()

# kinoro_add_tests(<name> DIR <dir> LIBS <libs...>)
# One GoogleTest executable from every *_test.cpp in <dir>. Its tests carry the label
# <name>, so `ctest -L` can run one executable's tests (the ThreadSanitizer stage builds
# and runs only some).
function(kinoro_add_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT KINORO_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  kinoro_test_program(${name})
  # Listing a sanitizer build's tests on a busy two-core machine can take longer than
  # the default five seconds, and a listing that times out fails the whole run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "KINORO_TEST_DATA=${ARG_DIR}/testdata" LABELS ${name})
endfunction()

# kinoro_label_tests(<program> <label> <test...>)
# Adds <label> to some of the tests kinoro_add_tests found in <program> (named as
# GoogleTest names them, Suite.Name), which keep the program's label too: a stage leaves
# them out or picks them by label (ctest -LE/-L), not by a list of names. CTest sets the
# labels as it reads the tests; a name the program no longer has stops it there, so a
# renamed test cannot quietly lose its label. A test takes one such label.
function(kinoro_label_tests program label)
  if(NOT TARGET ${program})
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${program}_${label}_labels.cmake")
  # <program>_TESTS, the tests found, is defined once the program is built.
  file(WRITE "${file}" "if(DEFINED ${program}_TESTS)
  foreach(test IN ITEMS ${ARGN})
    list(FIND ${program}_TESTS \"\${test}\" at)
    if(at EQUAL -1)
      message(FATAL_ERROR \"${program} has no test \${test} to label ${label}\")
    endif()
    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${program};${label}\")
  endforeach()
endif()
")
  # After the file kinoro_add_tests added, which defines the tests.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# kinoro_add_fuzzer(<name> SOURCE <file> CORPUS <dir> LIBS <libs...>)
# A libFuzzer target; CTest replays its seed corpus and runs a short bounded session.
function(kinoro_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;RUNS" "LIBS" ${ARGN})
  if(NOT KINORO_FUZZ)
    return()
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # `kinoro_fuzzers` builds every fuzzer and only what they link.
  if(NOT TARGET kinoro_fuzzers)
    add_custom_target(kinoro_fuzzers)
  endif()
  add_dependencies(kinoro_fuzzers ${name})
  # New inputs go to a scratch folder in the build tree, never into the checked-in corpus.
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus")
  file(MAKE_DIRECTORY "${work}")
  add_test(NAME ${name}.replay COMMAND ${name} -runs=0 ${ARG_CORPUS})
  add_test(NAME ${name}.bounded
    COMMAND ${name} -seed=1 -runs=${ARG_RUNS} -max_len=4096 -timeout=10 -rss_limit_mb=2048
            "${work}" ${ARG_CORPUS})
endfunction()

# kinoro_area(<name> DEPS <targets...>)
# The engine is built as one static library per area (src/<name>), so each area states
# what it depends on. Its tests are src/<name>/*_test.cpp; fuzzers src/<name>/*_fuzz.cpp
# with seeds in src/<name>/corpus/<fuzzer>/.
function(kinoro_area name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/src/${name}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
  if(sources)
    add_library(kinoro_${name} STATIC ${sources})
    target_include_directories(kinoro_${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(kinoro_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(kinoro_${name} INTERFACE)
    target_include_directories(kinoro_${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(kinoro_${name} INTERFACE ${ARG_DEPS})
  endif()
  kinoro_add_tests(kinoro_${name}_tests DIR "${dir}" LIBS kinoro_${name})
  file(GLOB fuzzers CONFIGURE_DEPENDS "${dir}/*_fuzz.cpp")
  foreach(f ${fuzzers})
    get_filename_component(stem "${f}" NAME_WE)
    kinoro_add_fuzzer(kinoro_${stem} SOURCE "${f}" CORPUS "${dir}/corpus/${stem}" LIBS kinoro_${name})
  endforeach()
endfunction()
