# The SIP stack: pjproject built from its source tarball, installed into the
# build tree and linked statically. The external build runs once per build
# directory; later builds reuse what it installed.

include(ExternalProject)

set(PJPROJECT_TARBALL "${CMAKE_SOURCE_DIR}/../shared/deps/pjproject-2.17.tar.gz"
    CACHE FILEPATH "pjproject source tarball")
if(NOT EXISTS "${PJPROJECT_TARBALL}")
  message(FATAL_ERROR "pjproject tarball not found: ${PJPROJECT_TARBALL} (set -DPJPROJECT_TARBALL=)")
endif()

set(PJPROJECT_PREFIX "${CMAKE_BINARY_DIR}/pjproject")
set(PJPROJECT_INSTALL_DIR "${PJPROJECT_PREFIX}/install")
# Where the stack's sources are unpacked and built. Its tail within the build
# tree is what tells the stack's own frames in sanitizer reports
# (src/voip/stack_race_pairs.cpp); ccache shares objects between build
# trees, so a frame may name another tree's copy of the same folder.
set(PJPROJECT_SOURCE_FOLDER "pjproject/src/pjproject_external")
set(PJPROJECT_SOURCE_DIR "${CMAKE_BINARY_DIR}/${PJPROJECT_SOURCE_FOLDER}")
# The same for the inline functions of its installed headers, which code of
# ours compiles in.
set(PJPROJECT_INCLUDE_FOLDER "pjproject/install/include")

# Only what the phone uses: no video, no sound backends of the stack's own
# (our audio-device factory is the only one), no codecs beyond G.711 and GSM,
# external libsrtp and libgsm from the system.
set(PJPROJECT_CONFIGURE_FLAGS
    --disable-video --disable-libyuv --disable-libwebrtc
    --with-external-srtp --with-external-gsm
    --disable-opencore-amr --enable-ext-sound
    --disable-speex-codec --disable-ilbc-codec --disable-g722-codec
    --disable-g7221-codec --disable-l16-codec
    --disable-speex-aec --disable-libwebrtc-aec3
    # Keep the result independent of what else the machine has installed.
    --disable-pjsua2 --disable-opus --disable-upnp --disable-ssl --disable-libuuid)

set(PJPROJECT_CC "${CMAKE_C_COMPILER}")
set(PJPROJECT_CXX "${CMAKE_CXX_COMPILER}")
# The stack's compile-time limits as the phone needs them, and the hooks our
# patches add where the stack has none; the stack's headers, installed with
# it, carry the limits to our code too.
set(PJPROJECT_CONFIG_SITE "${CMAKE_CURRENT_LIST_DIR}/pjproject-config_site.h")
set(PJPROJECT_PATCHES "${CMAKE_CURRENT_LIST_DIR}/pjproject-default-text-streams.patch")
set(PJPROJECT_PATCH_FILES ${PJPROJECT_CONFIG_SITE} ${PJPROJECT_PATCHES}
    "${CMAKE_CURRENT_LIST_DIR}/PjprojectPatch.cmake")
# ExternalProject splits its commands' arguments at semicolons.
string(REPLACE ";" "|" pjproject_patch_list "${PJPROJECT_PATCHES}")
set(PJPROJECT_PATCH_STEPS PATCH_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=<SOURCE_DIR>
    -DPRISTINE_DIR=<TMP_DIR>/pristine -DCONFIG_SITE=${PJPROJECT_CONFIG_SITE}
    -DPATCHES=${pjproject_patch_list}
    -P ${CMAKE_CURRENT_LIST_DIR}/PjprojectPatch.cmake)
# Under ThreadSanitizer the stack is instrumented too: its atomics and locks
# are what orders our threads against its own, and reports need its frames.
# Its frames must also name its source folder (pjproject-tsan-user.mak).
set(PJPROJECT_SANITIZER_ENV "")
if(PV_SANITIZE STREQUAL "thread")
  set(PJPROJECT_SANITIZER_ENV "CFLAGS=-g -O1 -fsanitize=thread -fno-omit-frame-pointer"
                              "LDFLAGS=-fsanitize=thread")
  list(APPEND PJPROJECT_PATCH_FILES ${CMAKE_CURRENT_LIST_DIR}/pjproject-tsan-user.mak)
  list(APPEND PJPROJECT_PATCH_STEPS COMMAND ${CMAKE_COMMAND} -E copy
       ${CMAKE_CURRENT_LIST_DIR}/pjproject-tsan-user.mak <SOURCE_DIR>/user.mak)
endif()
if(CCACHE_PROGRAM)
  set(PJPROJECT_CC "${CCACHE_PROGRAM} ${CMAKE_C_COMPILER}")
  set(PJPROJECT_CXX "${CCACHE_PROGRAM} ${CMAKE_CXX_COMPILER}")
endif()

# Link order of the stack's libraries, highest layer first.
set(PJPROJECT_LIBS pjsua pjsip-ua pjsip-simple pjsip pjmedia-codec pjmedia-audiodev pjmedia
    pjnath pjlib-util resample pj)
set(PJPROJECT_LIB_FILES "")
foreach(lib ${PJPROJECT_LIBS})
  list(APPEND PJPROJECT_LIB_FILES "${PJPROJECT_INSTALL_DIR}/lib/lib${lib}.a")
endforeach()

ExternalProject_Add(pjproject_external
  URL "${PJPROJECT_TARBALL}"
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  PREFIX "${PJPROJECT_PREFIX}"
  SOURCE_DIR "${PJPROJECT_SOURCE_DIR}"
  INSTALL_DIR "${PJPROJECT_INSTALL_DIR}"
  BUILD_IN_SOURCE TRUE
  ${PJPROJECT_PATCH_STEPS}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env "CC=${PJPROJECT_CC}" "CXX=${PJPROJECT_CXX}" ${PJPROJECT_SANITIZER_ENV}
                    ./aconfigure --prefix=<INSTALL_DIR> ${PJPROJECT_CONFIGURE_FLAGS}
  # The build step runs after each configuration; the stack's makefiles do
  # not follow a change of its flags, so it starts from clean objects.
  BUILD_COMMAND make clean
        COMMAND make -j4 dep
        COMMAND make -j4 lib
  INSTALL_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=<SOURCE_DIR> -DINSTALL_DIR=<INSTALL_DIR>
                  -P ${CMAKE_CURRENT_LIST_DIR}/PjprojectInstall.cmake
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_INSTALL TRUE
  LOG_OUTPUT_ON_FAILURE TRUE)

# A changed file of ours is copied in again and the stack built again.
ExternalProject_Add_StepDependencies(pjproject_external patch ${PJPROJECT_PATCH_FILES})

# What the install step leaves, named as its outputs: the libraries our
# programs link, and the installed configuration header, which every stack
# header includes and which is touched at each install. So an object of ours
# that includes the stack is built again, in the same build, after the stack
# it was compiled against is installed anew (a changed limit such as the
# size of the call table reaches our code at once), and waits for it.
set(PJPROJECT_CONFIG_HEADER "${PJPROJECT_INSTALL_DIR}/include/pj/config_site.h")
ExternalProject_Add_Step(pjproject_external installed
  COMMAND ${CMAKE_COMMAND} -E touch ${PJPROJECT_CONFIG_HEADER}
  DEPENDEES install
  BYPRODUCTS ${PJPROJECT_LIB_FILES} ${PJPROJECT_CONFIG_HEADER})

# Imported targets need their include folder to exist at generation time.
file(MAKE_DIRECTORY "${PJPROJECT_INSTALL_DIR}/include")

find_package(PkgConfig REQUIRED)
pkg_check_modules(PV_SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
find_library(PV_GSM_LIBRARY gsm REQUIRED)

set(pjproject_link_items "")
foreach(lib ${PJPROJECT_LIBS})
  add_library(pjproject::${lib} STATIC IMPORTED GLOBAL)
  set_target_properties(pjproject::${lib} PROPERTIES
    IMPORTED_LOCATION "${PJPROJECT_INSTALL_DIR}/lib/lib${lib}.a")
  add_dependencies(pjproject::${lib} pjproject_external)
  list(APPEND pjproject_link_items pjproject::${lib})
endforeach()

add_library(pjproject INTERFACE)
add_library(pjproject::pjproject ALIAS pjproject)
add_dependencies(pjproject pjproject_external)
target_include_directories(pjproject SYSTEM INTERFACE "${PJPROJECT_INSTALL_DIR}/include")
target_compile_definitions(pjproject INTERFACE PJ_AUTOCONF=1 PJ_IS_LITTLE_ENDIAN=1 PJ_IS_BIG_ENDIAN=0)
# The stack's libraries refer to each other in both directions (media and
# audio devices), so the linker rescans them as a group.
string(JOIN "," pjproject_group ${pjproject_link_items})
target_link_libraries(pjproject INTERFACE
  "$<LINK_GROUP:RESCAN,${pjproject_group}>"
  PkgConfig::PV_SRTP2 ${PV_GSM_LIBRARY} m rt Threads::Threads)
