# Fuzz targets: each fuzz/<name>_fuzz.cpp is a libFuzzer entry point over one reader of outside data.
# Every build links each with a plain main that replays its seed corpus fuzz/corpus/<name>/ as a
# test; a clang build with ORLUNE_FUZZ=ON also links the real fuzzers fuzz_<name>.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
add_library(orlune_fuzz_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_support.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/archive_check.cpp)
target_link_libraries(orlune_fuzz_support PUBLIC orlune_core)
foreach(fuzz_source IN LISTS fuzz_sources)
  get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" fuzz_name ${fuzz_name})
  add_executable(replay_${fuzz_name} ${fuzz_source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(replay_${fuzz_name} PRIVATE orlune_fuzz_support)
  add_test(NAME fuzz_corpus.${fuzz_name}
           COMMAND replay_${fuzz_name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
  if(ORLUNE_FUZZ)
    add_executable(fuzz_${fuzz_name} ${fuzz_source})
    target_link_libraries(fuzz_${fuzz_name} PRIVATE orlune_fuzz_support)
    target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
