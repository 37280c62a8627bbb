# The converter for 64-bit Windows, cross-built with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix): its POSIX thread model is the one that gives
# std::thread and std::mutex. Linked statically, so the .exe needs no DLL
# beyond those Windows itself has.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PATCHSHEET_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PATCHSHEET_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PATCHSHEET_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PATCHSHEET_MINGW_TRIPLET}-windres)

# Libraries and headers (zlib, a cross-built GoogleTest) from the MinGW tree
# and the prefixes named in CMAKE_PREFIX_PATH; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${PATCHSHEET_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libz.a, not the import library of a zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run under Wine, which the build does not start itself.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
