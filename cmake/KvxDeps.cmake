# Outside code: GoogleTest from the machine's sources, OpenSSL libcrypto from scripts/setup.sh's
# cache, widl for type libraries, and Wine as the emulator that runs the tests.

# GoogleTest, cross-built with the project.
if(KVX_TESTS)
  set(KVX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${KVX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE ${KVX_TEST_DEBUG_INFO} ${KVX_TEST_OPTIMIZE})
  endforeach()
endif()

# OpenSSL libcrypto, static, as kvx::crypto.
file(READ ${KVX_DEPS_CACHE}/openssl-version KVX_OPENSSL_VERSION)
string(STRIP "${KVX_OPENSSL_VERSION}" KVX_OPENSSL_VERSION)
set(KVX_OPENSSL_ROOT ${KVX_DEPS_CACHE}/openssl-${KVX_OPENSSL_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
if(NOT EXISTS ${KVX_OPENSSL_ROOT}/lib/libcrypto.a)
  message(FATAL_ERROR "libcrypto not found in ${KVX_OPENSSL_ROOT}: run scripts/setup.sh")
endif()
add_library(kvx_crypto STATIC IMPORTED GLOBAL)
set_target_properties(kvx_crypto PROPERTIES
  IMPORTED_LOCATION ${KVX_OPENSSL_ROOT}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${KVX_OPENSSL_ROOT}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32")
add_library(kvx::crypto ALIAS kvx_crypto)

# widl: kvx_add_typelib(target idl-file) compiles the IDL into <name>.tlb and <name>_i.h in
# the binary folder and makes target depend on them. Wine's IDL files and stdole2.tlb are used
# for both architectures.
set(KVX_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's IDL files")
set(KVX_WINE_TLB_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Where stdole2.tlb is")
function(kvx_add_typelib target idl)
  get_filename_component(base ${idl} NAME_WE)
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(bits --win32)
  else()
    set(bits --win64)
  endif()
  add_custom_command(
    OUTPUT ${out}/${base}.tlb ${out}/${base}_h.h ${out}/${base}_i.c
    COMMAND ${KVX_WIDL} ${bits} -I${KVX_WINE_IDL_DIR} -L${KVX_WINE_TLB_DIR}
            -t -T ${out}/${base}.tlb -h -H ${out}/${base}_h.h -u -U ${out}/${base}_i.c ${idl_abs}
    DEPENDS ${idl_abs}
    COMMENT "widl ${base}.idl")
  add_custom_target(${target}_typelib DEPENDS ${out}/${base}.tlb ${out}/${base}_h.h ${out}/${base}_i.c)
  add_dependencies(${target} ${target}_typelib)
  target_include_directories(${target} PUBLIC ${out})
endfunction()

# Tests run under Wine with the prefix, display and Xvfb that scripts/with-wine.sh sets up:
# wine64 here, 32-bit Wine for the i686 build in the emulated machine of scripts/vm-test.sh.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
