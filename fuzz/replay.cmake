# Seed replay tests: every fuzz target, built by the normal compiler with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs once over its seeds
# (fuzz/seeds/<name>/, regression inputs of past findings included). CTest test
# fuzz-seeds-<name>, labels "fuzz" and the subsystem of the parser.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
set(replaySanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
set(replayLabel_receive device)
set(replayLabel_slotdocs device)
set(replayLabel_targets update)
set(replayLabel_audioheader audio)

foreach(name IN LISTS SPOOLBOX_FUZZ_TARGETS)
  set(sources)
  foreach(each IN LISTS SPOOLBOX_FUZZ_SOURCES_${name} SPOOLBOX_FUZZ_HEADERS_${name})
    list(APPEND sources ${PROJECT_SOURCE_DIR}/src/${each})
  endforeach()
  add_executable(replay-${name} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay.cpp
                 ${sources})
  spoolbox_target_defaults(replay-${name})
  target_include_directories(replay-${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(replay-${name} PRIVATE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  target_compile_options(replay-${name} PRIVATE ${replaySanitizers} -fno-omit-frame-pointer)
  target_link_options(replay-${name} PRIVATE ${replaySanitizers})
  target_link_libraries(replay-${name} PRIVATE Qt6::Core)
  if(SPOOLBOX_FUZZ_JUCE_${name})
    target_link_libraries(replay-${name} PRIVATE spoolbox_juce)
  endif()
  if(SPOOLBOX_FUZZ_PKG_${name})
    pkg_check_modules(FUZZPKG_${name} REQUIRED IMPORTED_TARGET ${SPOOLBOX_FUZZ_PKG_${name}})
    target_link_libraries(replay-${name} PRIVATE PkgConfig::FUZZPKG_${name})
  endif()
  add_test(NAME fuzz-seeds-${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/isolate.sh $<TARGET_FILE:replay-${name}>
                   ${PROJECT_SOURCE_DIR}/fuzz/seeds/${name})
  set_tests_properties(fuzz-seeds-${name} PROPERTIES LABELS "fuzz;${replayLabel_${name}}" TIMEOUT 300
    ENVIRONMENT "SPOOLBOX_TEST_ROOT=${CMAKE_BINARY_DIR}/test-homes;ASAN_OPTIONS=detect_leaks=0")
endforeach()
