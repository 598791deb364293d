# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour); tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(OSP_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSP_WINE})
# The compiler's runtime DLLs are copied beside the programs, where Windows looks for them.
file(GLOB _gcc_dir LIST_DIRECTORIES true /usr/lib/gcc/${_triple}/*-posix)
list(GET _gcc_dir -1 _gcc_dir)
set(OSP_MINGW_RUNTIME_DLLS
  ${_gcc_dir}/libstdc++-6.dll
  ${_gcc_dir}/libgcc_s_seh-1.dll
  /usr/${_triple}/lib/libwinpthread-1.dll)
