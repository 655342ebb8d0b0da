// Which code the XML scans are compiled as: the SSE2 blocks where the compiler's baseline has
// SSE2 (both builds: cmake/KvxArch.cmake), unit by unit where it has not or where the build
// asks for KVX_XML_UNIT_SCANS (the tests that keep that code right, and the benchmark of it).
#pragma once

#if defined(__SSE2__) && !defined(KVX_XML_UNIT_SCANS)
#define KVX_XML_SSE2 1
#include <immintrin.h>
#else
#define KVX_XML_SSE2 0
#endif
