# Settings shared by every target of our own (not JUCE's).
function(spoolbox_target_defaults target)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A static library for one subsystem folder under src/.
function(spoolbox_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  spoolbox_target_defaults(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A QtTest executable registered with CTest under a subsystem label. Each run
# gets a fresh HOME, XDG folders and TMPDIR (tests/isolate.sh), headless.
function(spoolbox_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  spoolbox_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test spoolbox_testsupport ${ARG_LIBS})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/isolate.sh $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "SPOOLBOX_TEST_ROOT=${CMAKE_BINARY_DIR}/test-homes;SPOOLBOX_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# Fails the configuration when target reaches one of the forbidden libraries
# through its link libraries, directly or through the libraries it links.
function(spoolbox_forbid_link target)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(links)
        foreach(link IN LISTS links)
          if(link IN_LIST ARGN)
            message(FATAL_ERROR "${target} must not link ${link} (through ${current})")
          endif()
          if(NOT link MATCHES "^\\$<")
            list(APPEND pending ${link})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
endfunction()

# Registers a benchmark with CTest (label bench) as a quick smoke run: tiny sizes,
# goals printed but not judged (SPOOLBOX_BENCH_SMOKE), in a sandbox of its own like
# every test, so that a benchmark which no longer runs is noticed. Extra arguments
# go to the benchmark.
function(spoolbox_bench_smoke target)
  add_test(NAME ${target} COMMAND ${PROJECT_SOURCE_DIR}/tests/isolate.sh $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target} PROPERTIES LABELS "bench" TIMEOUT 180
    ENVIRONMENT "SPOOLBOX_BENCH_SMOKE=1;SPOOLBOX_TEST_ROOT=${CMAKE_BINARY_DIR}/test-homes;SPOOLBOX_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# The name the dynamic loader knows a library by, read from the library itself,
# for a library the program opens when it first needs it. Extra arguments are
# folders to look in first.
function(spoolbox_soname var library)
  find_library(path_${library} NAMES ${library} HINTS ${ARGN} REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path_${library}} OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${path_${library}}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
