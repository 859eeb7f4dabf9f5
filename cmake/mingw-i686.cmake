# Cross-builds Velvane for 32-bit Windows with Debian's mingw-w64 (-posix) compilers:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVV_BUILD_TESTS=OFF
# This is the target that loads 32-bit decoder libraries. Programs run under Wine (wine32:i386).
set(VV_MINGW_TRIPLET i686-w64-mingw32)
set(VV_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/VvMingwToolchain.cmake)
