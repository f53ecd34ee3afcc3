# Cross build for the terminal's 32-bit ARM processor with Debian's armhf
# cross compiler and the armhf libraries of Debian multiarch
# (scripts/setup-arm installs both). Programs built with it run on the build
# machine under user-mode QEMU, which CTest and test discovery go through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Multiarch keeps the armhf libraries beside the native ones, so the search
# stays on the build machine's own tree: find_library looks in the
# arm-linux-gnueabihf directories first, and the linker rejects any native
# library that slips through.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The armhf dynamic loader and libraries are installed at their multiarch
# paths, so qemu-arm needs no sysroot prefix to start a program.
find_program(ZEL_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_QEMU_ARM})
