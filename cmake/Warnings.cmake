# One INTERFACE target carries the language level, warnings and sanitizer flags for every target.
add_library(portelle_options INTERFACE)
target_compile_features(portelle_options INTERFACE cxx_std_20)
target_compile_options(portelle_options INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                                  -Wcast-align -Wunused -Woverloaded-virtual)
if(PORTELLE_WERROR)
  target_compile_options(portelle_options INTERFACE -Werror)
endif()
if(PORTELLE_SANITIZE)
  target_compile_options(portelle_options INTERFACE -fsanitize=address,undefined
                                                    -fno-sanitize-recover=undefined
                                                    -fno-omit-frame-pointer)
  target_link_options(portelle_options INTERFACE -fsanitize=address,undefined)
endif()
if(PORTELLE_TSAN)
  target_compile_options(portelle_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(portelle_options INTERFACE -fsanitize=thread)
endif()
if((PORTELLE_SANITIZE OR PORTELLE_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's flow analysis under the sanitizers reports uninitialised members inside libstdc++
  # (std::regex, std::function) that the plain build does not, and bounds it cannot prove inside
  # std::string's copies (GCC 12): those reports are not ours.
  target_compile_options(portelle_options INTERFACE -Wno-maybe-uninitialized -Wno-array-bounds
                                                    -Wno-stringop-overflow)
endif()
if(PORTELLE_FUZZ)
  # Everything the fuzz targets call is instrumented for coverage and checked by the sanitizers.
  target_compile_options(portelle_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                    -fno-omit-frame-pointer)
  target_link_options(portelle_options INTERFACE -fsanitize=address,undefined)
endif()
