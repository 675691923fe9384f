# JUCE 8 from the source tree prepared by scripts/setup.sh, built here so that its
# tools (juceaide, the VST3 and LV2 helpers) run on this machine.
set(PIKORA_JUCE_DIR "${PIKORA_DEPS_DIR}/juce-8.0.6")
if(NOT EXISTS "${PIKORA_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE 8.0.6 not found in ${PIKORA_JUCE_DIR}: run scripts/setup.sh first")
endif()
add_subdirectory("${PIKORA_JUCE_DIR}" JUCE EXCLUDE_FROM_ALL)

# Debian's JUCE uses the system's codecs and image libraries instead of bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIKORA_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
