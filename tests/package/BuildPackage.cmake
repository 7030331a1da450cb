# cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<folder> -P BuildPackage.cmake
# The package test's set-up: a fresh folder, so the test never reads a package left by an
# earlier version of the build.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "CPack failed (${result}); the package needs every installed target built")
endif()
