# Builds for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu).  Libraries for the target, GoogleTest among them,
# come from Debian's multiarch folders (libgtest-dev:arm64), which CMake
# searches through the library architecture it learns from the compiler.
# Programs built here run on this machine under qemu's user-mode emulator,
# with the cross compiler's C library as the root it loads them from.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
