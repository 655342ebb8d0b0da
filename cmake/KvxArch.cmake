# The processor each build compiles for, beyond its compiler's baseline: set for every C and
# C++ target of the build (KvxHelpers), and read by the XML library's option that compiles the
# i686 build's scans in another build (xml/CMakeLists.txt).
#
# i686, the shipped build: SSE2, which the compiler's own baseline (a Pentium Pro) lacks, so
# that the deliverables run the XML scans' SSE2 blocks; the deliverables then need a processor
# with SSE2 (Pentium 4, Athlon 64 or later). Floating point stays on the x87 unit (no
# -mfpmath=sse), so the status texts and percentages are computed as before.
# 32-bit Windows aligns the stack to 4 bytes only where it calls in (the host's COM calls,
# window procedures, thread starts), while GCC keeps 16 inside and may spill 128-bit values with
# aligned moves: -mstackrealign realigns the stack in every function that needs 16 bytes.
# mingw's GCC turns it on by itself once SSE is enabled; it is named so that it stays.
# x86_64: SSE2 is the baseline and the Windows x64 stack is 16-byte aligned at every call.
set(KVX_ARCH_OPTIONS_i686 -msse2 -mstackrealign)
set(KVX_ARCH_OPTIONS_x86_64)
