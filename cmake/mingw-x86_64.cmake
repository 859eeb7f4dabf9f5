# Cross-builds Velvane for 64-bit Windows with Debian's mingw-w64 (-posix) compilers:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DVV_BUILD_TESTS=OFF
# Programs run under Wine.
set(VV_MINGW_TRIPLET x86_64-w64-mingw32)
set(VV_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/VvMingwToolchain.cmake)
