# velmor_add_qt_test(NAME SOURCES a.cpp ... LIBS target ... [LABELS l ...])
# One Qt Test executable per suite, run by CTest offscreen with a bound that
# only catches hangs.
function(velmor_add_qt_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  velmor_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMOR_DISCOVERY_ADDRESS=127.0.0.1;VELMOR_SERIAL_PORTS=;LC_ALL=C.UTF-8")
  if(VELMOR_SANITIZE MATCHES "thread")
    # GLib's slice allocator (under Qt's event dispatcher) hands blocks between threads under its
    # own uninstrumented locks; plain malloc lets the thread sanitizer follow them. Ignoring the
    # library instead would also hide the event loop's wake-ups, the ordering queued signals rely on.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "G_SLICE=always-malloc")
  endif()
endfunction()
