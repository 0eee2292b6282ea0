# brisko_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [XVFB | XORG_DUMMY | SWAY | SWAY_CLIENT]
#                 [TIMEOUT s] [ENV K=V ...])
# Builds one QtTest executable and registers it with CTest. XVFB runs it on a private X server
# of its own, so tests that move the pointer, type or grab never disturb each other. XORG_DUMMY
# does the same on a private Xorg with two monitors (tools/xorg-dummy-exec). SWAY runs it beside
# a private headless sway, whose clients it starts through $SWAY_EXEC_AS; SWAY_CLIENT runs the
# test itself as a native Wayland client of it (tools/sway-exec; ENV may set SWAY_OUTPUTS,
# SWAY_CONFIG_EXTRA and, for SWAY_CLIENT, SWAY_EXEC_COPY).
function(brisko_add_test)
  cmake_parse_arguments(T "XVFB;XORG_DUMMY;SWAY;SWAY_CLIENT" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    BRISKO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
    BRISKO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    BRISKO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_SWAY OR T_SWAY_CLIENT)
    set(_client)
    if(T_SWAY_CLIENT)
      set(_client --client)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tools/sway-exec ${_client} $<TARGET_FILE:${T_NAME}>)
    # The helper's answer when sway cannot run here.
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  elseif(T_XORG_DUMMY)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tools/xorg-dummy-exec $<TARGET_FILE:${T_NAME}>)
    # The helper's answer when Xorg cannot run here (not root).
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  elseif(T_XVFB)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-exec $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    list(APPEND T_ENV QT_QPA_PLATFORM=offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The web pane's requests for the maker's site end at a closed port on loopback, so no test
  # ever looks up or reaches a host beyond this machine.
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--proxy-server=http://127.0.0.1:9 --disable-background-networking;${T_ENV}")
endfunction()
