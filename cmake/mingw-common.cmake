# Shared part of the two mingw-w64 toolchains. KVX_TRIPLE is set by the including file.
# The posix thread model gives the C++ run-time its std::thread; everything is linked statically.
set(CMAKE_C_COMPILER ${KVX_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVX_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVX_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KVX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(KVX_WIDL NAMES ${KVX_TRIPLE}-widl widl REQUIRED)
