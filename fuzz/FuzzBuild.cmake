# The fuzzing build (VV_FUZZ), included by the top-level CMakeLists.txt before any subsystem:
# libFuzzer comes with clang, so no other compiler will do. Every library of the build gets the
# fuzzer's coverage instrumentation and ASan+UBSan, so that a fault anywhere under a fuzz target
# is found and reported where it happens; only the fuzz targets link libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "VV_FUZZ needs clang and its libFuzzer, but this build folder uses ${CMAKE_CXX_COMPILER_ID} "
    "${CMAKE_CXX_COMPILER_VERSION}. Configure a fresh build folder with "
    "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ (Debian: packages clang and "
    "libclang-rt-14-dev), or run fuzz/run.sh, which does.")
endif()
if(VV_SANITIZE)
  message(FATAL_ERROR "VV_FUZZ brings its own sanitizers (address and undefined): leave VV_SANITIZE empty")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] VV_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT VV_HAVE_LIBFUZZER)
  message(FATAL_ERROR "clang cannot link libFuzzer (-fsanitize=fuzzer): install its runtime "
    "(Debian: libclang-rt-14-dev)")
endif()

# Coverage for the fuzzer without its main; ASan+UBSan with every UBSan finding fatal, so that the
# fuzzer keeps the input. (libstdc++'s vector annotations, _GLIBCXX_SANITIZE_VECTOR, cannot be
# used: libFuzzer's own unannotated copies of std::vector<uint8_t> would be linked in their place
# and report overflows that are none.)
target_compile_options(vv_build_flags INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(vv_build_flags INTERFACE -fsanitize=address,undefined)
