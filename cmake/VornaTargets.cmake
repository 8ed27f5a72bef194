# Helpers shared by every subsystem's CMakeLists: one static library per
# subsystem, one GoogleTest executable per subsystem, one benchmark binary per
# subsystem. The sanitizer flags are decided here and nowhere else.

set(VORNA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Extra flags for the test programs' own sources (the preset's choice; the
# libraries under test keep the preset's optimisation). The test preset
# compiles them unoptimised: test bodies are long runs of assertions that the
# optimiser and the sanitizers' instrumentation spend most of the build on,
# for code that runs once.
set(VORNA_TEST_SOURCE_FLAGS "" CACHE STRING "Compile flags for the sources of the test programs")

set(VORNA_SANITIZER_COMPILE_FLAGS "")
set(VORNA_SANITIZER_LINK_FLAGS "")
set(VORNA_TEST_ENVIRONMENT "")
if(VORNA_SANITIZERS)
  list(JOIN VORNA_SANITIZERS "," _vorna_san)
  set(VORNA_SANITIZER_COMPILE_FLAGS -fsanitize=${_vorna_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  set(VORNA_SANITIZER_LINK_FLAGS -fsanitize=${_vorna_san})
  if("address" IN_LIST VORNA_SANITIZERS)
    # Position-dependent: instrumented programs carry over a million pointers
    # in their data (the globals' and types' descriptions), which a
    # position-independent program has the dynamic loader relocate at every
    # start, and every test case is a process of its own. The release
    # programs keep their randomised base.
    list(APPEND VORNA_SANITIZER_LINK_FLAGS -no-pie)
    # One variable only: the test discovery flattens a list of them, which
    # loses all but the first. The undefined-behaviour options are the test
    # main's defaults (__ubsan_default_options).
    # intercept_tls_get_addr=0: GCC 12's runtime guesses the bounds of a
    # library's dynamic TLS block from the 16 bytes before it whenever the block
    # starts 16 bytes into a page, which a heap chunk often does; the leak
    # checker then scans a made-up range and its tracer dies at exit (seen with
    # Mesa's libraries, depending on the allocation pattern, so on the number
    # of cores). The blocks stay in the leak checker's roots without it: every
    # allocation the dynamic linker makes is one (use_ld_allocations).
    list(APPEND VORNA_TEST_ENVIRONMENT
      "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0")
  endif()
  if("thread" IN_LIST VORNA_SANITIZERS)
    # The suppressions excuse races inside the managed runtime only (the file
    # says why each one is there).
    list(APPEND VORNA_TEST_ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/ThreadSanitizer.supp")
  endif()
endif()

# Applies the project's warnings and sanitizers to a target.
function(vorna_configure_target target)
  target_compile_options(${target} PRIVATE ${VORNA_WARNINGS} ${VORNA_SANITIZER_COMPILE_FLAGS})
  target_link_options(${target} PRIVATE ${VORNA_SANITIZER_LINK_FLAGS})
endfunction()

# vorna_add_library(<target> DIRECTORY <dir> [DEPENDS <libs>...])
# A subsystem library built from every .cpp below DIRECTORY. Headers are found
# relative to the repository root: #include "Runtime/Core/Log/Log.h".
function(vorna_add_library target)
  cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  if(NOT sources)
    # A subsystem whose code is all in headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  vorna_configure_target(${target})
endfunction()

# vorna_add_test(<target> DIRECTORY <dir> DEPENDS <libs>...)
# A GoogleTest executable from every .cpp below DIRECTORY but those of a
# ScriptBindings folder, which need the managed runtime and its fixtures and
# build into test_bindings (Tests/Runtime/Bindings). Tests whose suite
# name ends in "Stress" get the ctest label "stress", those whose suite name
# ends in "Gl" (they need an EGL display) the label "gl"; all others LABEL
# ("unit" unless given).
function(vorna_add_test target)
  cmake_parse_arguments(ARG "" "DIRECTORY;LABEL" "DEPENDS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/ScriptBindings/")
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} vorna_test_support GTest::gtest GTest::gmock)
  vorna_configure_target(${target})
  if(NOT ARG_LABEL STREQUAL mono)
    # The managed runtime's collector scans native stacks conservatively: an
    # unoptimised test body keeps dead references in its frame, which would
    # keep alive the objects the collection tests expect to be freed.
    target_compile_options(${target} PRIVATE ${VORNA_TEST_SOURCE_FLAGS})
  endif()
  # The program lists its tests once, and the file below, read by ctest after
  # the list, gives each test its label: "stress" (with a longer time-out) to
  # the "Stress" suites, "gl" to the "Gl" suites, LABEL to the rest. Listing
  # is a start and an exit of a sanitized program, leak check included, at
  # every fresh ctest run.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${target}_TESTS
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${VORNA_TEST_ENVIRONMENT}")
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels}
    "foreach(name IN LISTS ${target}_TESTS)\n"
    "  if(name MATCHES \"Stress\\\\.\")\n"
    "    set_tests_properties(\"\${name}\" PROPERTIES LABELS stress TIMEOUT 600)\n"
    "  elseif(name MATCHES \"Gl\\\\.\")\n"
    "    set_tests_properties(\"\${name}\" PROPERTIES LABELS gl)\n"
    "  else()\n"
    "    set_tests_properties(\"\${name}\" PROPERTIES LABELS ${ARG_LABEL})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()

# vorna_add_benchmark(<target> DIRECTORY <dir> DEPENDS <libs>...)
function(vorna_add_benchmark target)
  cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} benchmark::benchmark benchmark::benchmark_main)
  vorna_configure_target(${target})
  # The test configuration builds the benchmarks only to list their cases
  # against the goals table; their sources compile as the tests' own do.
  target_compile_options(${target} PRIVATE ${VORNA_TEST_SOURCE_FLAGS})
endfunction()

# A definition NAME="VALUE" whose value lies in this checkout (the build folder
# or the source root, or a program built here) becomes
# NAME=VornaClonePath("<from the build folder to the root>", "<the rest>"),
# which Tests/Support/ClonePath.h resolves from the running program's folder:
# the object then holds nothing of the clone's own folder. Other values (system
# programs) stay as they are.
function(_vorna_clone_definition definition out_definition out_converted)
  set(${out_converted} FALSE PARENT_SCOPE)
  set(${out_definition} "${definition}" PARENT_SCOPE)
  if(NOT definition MATCHES "^([A-Za-z_0-9]+)=\"?([^\"]*)\"?$")
    return()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_2}")
  if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY STREQUAL "${CMAKE_BINARY_DIR}/bin")
    message(FATAL_ERROR "vorna_path_definitions: programs must run from <build>/bin")
  endif()
  string(REGEX REPLACE "\\$<TARGET_FILE:([^>]+)>" "${CMAKE_BINARY_DIR}/bin/$<TARGET_FILE_NAME:\\1>" value "${value}")
  # The build folder first: it lies inside the source root.
  foreach(root "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
    string(LENGTH "${root}" root_length)
    string(LENGTH "${value}" value_length)
    if(value_length LESS root_length)
      continue()
    endif()
    string(SUBSTRING "${value}" 0 ${root_length} head)
    string(SUBSTRING "${value}" ${root_length} -1 tail)
    if(NOT head STREQUAL root OR NOT (tail STREQUAL "" OR tail MATCHES "^/"))
      continue()
    endif()
    string(REGEX REPLACE "^/+" "" tail "${tail}")
    file(RELATIVE_PATH from_build "${CMAKE_BINARY_DIR}" "${root}")
    if(from_build STREQUAL "")
      set(from_build ".")
    endif()
    set(${out_definition} "${name}=VornaClonePath(\"${from_build}\",\"${tail}\")" PARENT_SCOPE)
    set(${out_converted} TRUE PARENT_SCOPE)
    return()
  endforeach()
endfunction()

# vorna_path_definitions(<target> NAME=VALUE...)
# Compile definitions that carry absolute paths of this checkout (fixtures,
# tools, scripts). Each goes only to the sources of the target that use NAME,
# directly or through a header that does, and paths inside the checkout are
# found at run time (see _vorna_clone_definition), so that ccache can share the
# objects between clones in different folders.
function(vorna_path_definitions target)
  get_property(headers GLOBAL PROPERTY VORNA_TEST_HEADERS)
  if(NOT headers)
    file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/Tests/*.h ${PROJECT_SOURCE_DIR}/Benchmarks/*.h
         ${PROJECT_SOURCE_DIR}/Tools/*.h)
    set_property(GLOBAL PROPERTY VORNA_TEST_HEADERS "${headers}")
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(definition ${ARGN})
    string(REGEX MATCH "^[A-Za-z_0-9]+" name "${definition}")
    _vorna_clone_definition("${definition}" definition converted)
    set(markers ${name})
    foreach(header ${headers})
      file(STRINGS ${header} uses REGEX "${name}")
      if(uses)
        get_filename_component(header_name ${header} NAME)
        list(APPEND markers ${header_name})
      endif()
    endforeach()
    set(used FALSE)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT path MATCHES "\\.(cpp|c|cc)$" OR NOT EXISTS ${path})
        continue()
      endif()
      file(READ ${path} text)
      foreach(marker ${markers})
        string(FIND "${text}" "${marker}" at)
        if(NOT at EQUAL -1)
          set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
          if(converted)
            get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
            if(NOT "-include" IN_LIST options)
              set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                           -include ${PROJECT_SOURCE_DIR}/Tests/Support/ClonePath.h)
            endif()
          endif()
          set(used TRUE)
          break()
        endif()
      endforeach()
    endforeach()
    if(NOT used)
      message(FATAL_ERROR "vorna_path_definitions: no source of ${target} uses ${name}")
    endif()
  endforeach()
endfunction()
