# Cross build for 32-bit Windows with mingw-w64 (the shipped build; its tests run under
# 32-bit Wine in an emulated machine, scripts/vm-test.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KVX_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
