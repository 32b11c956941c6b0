# Installs the build into a fresh temporary prefix and checks the layout a
# user relies on: both programs, their man pages, and the two envoys (equal
# to the committed images) in the data folder.
#   cmake -DBUILD=build-dir -DSOURCE=source-dir -DPREFIX=temp-dir -DDATADIR=share
#         -DMANDIR=share/man -DBINDIR=bin -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(missing "")
foreach(f ${BINDIR}/kavlen ${BINDIR}/tormid ${MANDIR}/man1/kavlen.1 ${MANDIR}/man1/tormid.1
          ${DATADIR}/hc11/kavlen.BIN ${DATADIR}/hc11/tormid.BIN)
  if(NOT EXISTS ${PREFIX}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed under ${PREFIX}: ${missing}\n${output}")
endif()
foreach(envoy kavlen.BIN tormid.BIN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PREFIX}/${DATADIR}/hc11/${envoy}
    ${SOURCE}/envoy/${envoy} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${DATADIR}/hc11/${envoy} differs from envoy/${envoy}")
  endif()
  file(SIZE ${PREFIX}/${DATADIR}/hc11/${envoy} size)
  if(NOT size EQUAL 256)
    message(FATAL_ERROR "${DATADIR}/hc11/${envoy} holds ${size} bytes, not 256")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
