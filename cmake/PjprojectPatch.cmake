# The patch step of the SIP stack: our compile-time settings copied in, and
# our patches applied to the sources as unpacked. The step runs again when one
# of them changes, on sources it has patched before, so every file a patch
# touches is first put back as it came from the tarball (a copy of it is kept
# under PRISTINE_DIR the first time).
#
#   cmake -DSOURCE_DIR=... -DPRISTINE_DIR=... -DCONFIG_SITE=... -DPATCHES="a.patch|b.patch"
#         -P PjprojectPatch.cmake

file(COPY_FILE "${CONFIG_SITE}" "${SOURCE_DIR}/pjlib/include/pj/config_site.h")

file(GLOB_RECURSE kept RELATIVE "${PRISTINE_DIR}" "${PRISTINE_DIR}/*")
foreach(path ${kept})
  file(COPY_FILE "${PRISTINE_DIR}/${path}" "${SOURCE_DIR}/${path}")
endforeach()

# ExternalProject splits its commands' arguments at semicolons.
string(REPLACE "|" ";" PATCHES "${PATCHES}")
find_program(PATCH_PROGRAM patch REQUIRED)
foreach(patch_file ${PATCHES})
  file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ b/")
  foreach(line ${targets})
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" path "${line}")
    if(NOT EXISTS "${PRISTINE_DIR}/${path}")
      get_filename_component(folder "${PRISTINE_DIR}/${path}" DIRECTORY)
      file(MAKE_DIRECTORY "${folder}")
      file(COPY_FILE "${SOURCE_DIR}/${path}" "${PRISTINE_DIR}/${path}")
    endif()
  endforeach()
  execute_process(COMMAND ${PATCH_PROGRAM} -p1 --batch --forward --no-backup-if-mismatch -i "${patch_file}"
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pjproject: ${patch_file} does not apply:\n${out}")
  endif()
endforeach()
