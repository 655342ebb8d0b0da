# Small functions that keep each subsystem's CMakeLists.txt to a few lines.
#
#   kvx_add_library(name SOURCES a.cpp ... [LIBS other ...])     static library of a subsystem
#   kvx_add_program(name [GUI] SOURCES ... [LIBS ...])           Windows program (console unless GUI)
#   kvx_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [COST n] [OWN_SESSION])
#                                                                  GoogleTest program run by CTest under Wine
#   kvx_share_test_header()                                       the test targets share one precompiled header
#   kvx_add_subdirectories(dir)                                   every dir/<x>/ with a CMakeLists.txt
#
# Every target gets the common settings of kvx_common (UNICODE, Windows version, warnings).
# Every C and C++ target of the build, GoogleTest's too, is compiled for the build's processor.

include(KvxArch)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${KVX_ARCH_OPTIONS_${CMAKE_SYSTEM_PROCESSOR}}>")

add_library(kvx_common INTERFACE)
target_compile_definitions(kvx_common INTERFACE UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601
                           _WIN32_IE=0x0700 NOMINMAX STRICT)
target_compile_options(kvx_common INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>
  $<$<AND:$<BOOL:${KVX_WERROR}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
target_include_directories(kvx_common INTERFACE ${CMAKE_SOURCE_DIR})
# No MinGW run-time DLL is needed beside the binaries.
target_link_options(kvx_common INTERFACE -static -static-libgcc -static-libstdc++)

# Tests, stand-ins and benchmarks, and GoogleTest, keep line tables only: enough for a back
# trace, and far cheaper to compile and link than the full debug information of the deliverables.
set(KVX_TEST_DEBUG_INFO $<$<AND:$<CONFIG:RelWithDebInfo,Debug>,$<COMPILE_LANGUAGE:C,CXX>>:-g1>)
# The test programs and GoogleTest are optimised less: they spend their time waiting for other
# processes, and -O1 compiles them in about two thirds of the time. The libraries they test,
# the stand-ins and the benchmarks keep the build's optimisation.
set(KVX_TEST_OPTIMIZE $<$<AND:$<CONFIG:RelWithDebInfo,Release>,$<COMPILE_LANGUAGE:C,CXX>>:-O1>)

function(kvx_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(kvx_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC kvx_common ${A_LIBS})
endfunction()

function(kvx_add_program name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(A_GUI)
    add_executable(${name} WIN32 ${A_SOURCES})
    # The programs' entry point is wWinMain.
    target_link_options(${name} PRIVATE -municode)
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE kvx_common ${A_LIBS})
endfunction()

# A test program is one CTest test. OWN_SESSION runs it in a Wine session and on
# a display of its own (scripts/with-wine.sh inside the run), for a test that drives the mouse
# and keyboard, reads the screen or changes the prefix's registrations. COST: the longest
# programs start first when tests run side by side.
function(kvx_add_test name)
  cmake_parse_arguments(A "OWN_SESSION" "TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kvx_common kvx_testsupport ${A_LIBS})
  if(A_OWN_SESSION)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-wine.sh
             ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# The test sources spend much of their compile time in windows.h, gtest.h and the standard
# containers: every target under tests/ that links kvx_testsupport takes its precompiled
# header, as they share its flags (kvx_common, GoogleTest's, the test directories' options).
# Read from a precompiled header, the standard library's code inlined into a test loses its
# standing as system code, and GCC 12 then warns of bounds and overreads in the wmemcpy of a
# std::wstring made from a short literal, a known false alarm: those targets go without these.
set(KVX_TEST_PCH_WARNINGS
    "$<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds;-Wno-stringop-overread;-Wno-stringop-overflow>")
function(kvx_share_test_header)
  target_compile_options(kvx_testsupport PRIVATE ${KVX_TEST_PCH_WARNINGS})
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(dir ${dirs})
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(kvx_testsupport IN_LIST libs)
        target_precompile_headers(${target} REUSE_FROM kvx_testsupport)
        target_compile_options(${target} PRIVATE ${KVX_TEST_PCH_WARNINGS})
      endif()
    endforeach()
  endforeach()
endfunction()
