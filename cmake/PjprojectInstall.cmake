# Installs the built pjproject into the build tree and gives its libraries
# plain names (the stack suffixes them with the target triple).
execute_process(COMMAND make install WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pjproject: make install failed (${rc})")
endif()
execute_process(COMMAND make -s infotarget WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR triple STREQUAL "")
  message(FATAL_ERROR "pjproject: cannot read the target name")
endif()
file(GLOB libs "${INSTALL_DIR}/lib/lib*-${triple}.a")
foreach(lib ${libs})
  get_filename_component(name ${lib} NAME)
  string(REPLACE "-${triple}.a" ".a" plain ${name})
  file(COPY_FILE ${lib} "${INSTALL_DIR}/lib/${plain}" ONLY_IF_DIFFERENT)
endforeach()
