# Shared by the libFuzzer projects (protocol/fuzz, client-core/fuzz), which are built with clang
# by protocol/fuzz/run-fuzzers apart from the main build: sanitizer and coverage flags, and one
# executable per *_fuzz.cpp of the calling folder.

# libstdc++ 12 offers std::expected only when the compiler announces the C++20 form of
# concepts; clang implements what it needs from version 16 on but announces an older value.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined
                    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# lumanor_add_fuzz_targets(library): `library` holds the fuzzed sources, instrumented for coverage.
function(lumanor_add_fuzz_targets library)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  file(GLOB fuzz_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(source ${fuzz_targets})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${library})
  endforeach()
endfunction()
