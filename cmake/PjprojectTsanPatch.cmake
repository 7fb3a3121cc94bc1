# The stack's patch step in ThreadSanitizer builds (cmake/Pjproject.cmake),
# run in its source folder: puts pjproject-tsan-user.mak in place as the
# stack's user.mak and applies pjproject-tsan-lock-order.patch. The files the
# patch changes are first taken afresh from the tarball, so that the step
# can run again over an unpacked tree (after the patch itself changed).
# -DSOURCE_DIR= -DTARBALL= -DUSER_MAK= -DPATCH=
file(COPY_FILE ${USER_MAK} ${SOURCE_DIR}/user.mak)

file(STRINGS ${PATCH} targets REGEX "^\\+\\+\\+ b/")
list(TRANSFORM targets REPLACE "^\\+\\+\\+ b/" "")
set(pristine ${SOURCE_DIR}/../pjproject-pristine)
file(REMOVE_RECURSE ${pristine})
file(MAKE_DIRECTORY ${pristine})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${TARBALL} WORKING_DIRECTORY ${pristine}
                OUTPUT_QUIET RESULT_VARIABLE rc)
file(GLOB top LIST_DIRECTORIES true ${pristine}/*)
list(LENGTH top folders)
if(NOT rc EQUAL 0 OR NOT folders EQUAL 1)
  message(FATAL_ERROR "pjproject: ${TARBALL} does not unpack into one folder (${rc})")
endif()
foreach(target ${targets})
  file(COPY_FILE ${top}/${target} ${SOURCE_DIR}/${target})
endforeach()
file(REMOVE_RECURSE ${pristine})

execute_process(COMMAND patch -p1 -s -f -i ${PATCH} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pjproject: ${PATCH} does not apply (${rc})")
endif()
