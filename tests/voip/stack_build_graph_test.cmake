# The SIP stack's installed configuration header must be an output of the
# build (of the stack's install step): every object of ours that includes
# the stack depends on it, so a changed limit, such as the size of the call
# table, rebuilds them in the same build, after the stack is installed anew.
#
#   cmake -DNINJA=... -DBUILD_DIR=... -DHEADER=<path relative to BUILD_DIR> -P stack_build_graph_test.cmake

execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t query "${HEADER}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\n  input: ")
  message(FATAL_ERROR "${HEADER} is made by no step of the build, so objects compiled against an older copy "
                      "are not rebuilt when it changes:\n${out}${err}")
endif()
