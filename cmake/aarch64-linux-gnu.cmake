# Cross build for 64-bit ARM Linux on an x86-64 Debian machine:
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Debian's cross compiler (g++-aarch64-linux-gnu) compiles, and the libraries come from
# Debian's multiarch arm64 packages (libtbb-dev:arm64 and the like, under
# /usr/lib/aarch64-linux-gnu), as on an arm64 Debian machine. scripts/test-arm64.sh
# installs both.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

# Only the arm64 libraries and packages; the programs the build runs (moc, rcc, uic) are
# this machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")

# The tests run through qemu-user. The programs are loaded with the multiarch arm64 glibc
# (libc6:arm64, under /): the cross compiler's own copy (libc6-arm64-cross, under
# /usr/aarch64-linux-gnu) is another build of glibc, and a program that starts with one's
# loader and the other's libc.so.6 hangs at its first thread.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
