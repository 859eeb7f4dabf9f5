# The part of a mingw-w64 toolchain file that both Windows targets share; cmake/mingw-x86_64.cmake
# and cmake/mingw-i686.cmake set VV_MINGW_TRIPLET and include it. Debian's mingw-w64 compilers
# come in two threading models: the -posix ones, with winpthreads, are the ones whose C++ library
# has std::thread, std::mutex and std::condition_variable, so they are the ones used here.
#
# Programs built this way are run through Wine (CMAKE_CROSSCOMPILING_EMULATOR): ctest runs the
# tests with it, and GoogleTest's test lists are read when the tests run, not at build time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)   # Windows 7 and later
set(CMAKE_SYSTEM_PROCESSOR ${VV_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${VV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VV_MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the target's tree only; programs (cmake, wine)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VV_WINE wine)   # Debian's wine starts the 64-bit or the 32-bit loader as the program needs
if(VV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VV_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
