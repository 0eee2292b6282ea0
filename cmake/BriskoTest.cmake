# Tests whose processes run Qt WebEngine (Chromium) in a sanitized build. Chromium's own code
# deletes objects through a pointer to a base of another size (new-delete-type-mismatch) and
# leaves objects behind at exit whose allocation stacks, without frame pointers, end in its
# library or in no module at all, so no suppression can name them. Neither is Brisko's: in
# these tests those two checks are off and every other check stays on. Brisko's own leaks
# are still looked for in the tests that run the program without its web pane (test_faults,
# test_update_program, the runs of test_program without the module) and in every other test.
set(BRISKO_WEB_ENGINE_TESTS test_program test_mainwindow test_about_program test_cleaning_program
    test_monitors_program test_installed_program test_with_display test_webpane_program
    test_wayland_program test_wayland_lock_program)

# The sanitizer options a test needs beyond those of the Makefile (make test SANITIZE=1).
function(brisko_sanitizer_options name)
  if(BRISKO_SANITIZE AND name IN_LIST BRISKO_WEB_ENGINE_TESTS)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::detect_leaks=0:new_delete_type_mismatch=0")
  endif()
endfunction()

# Tests whose own process is a Wayland client: Qt's Wayland platform leaves protocol objects
# allocated inside libwayland-client, which has no frame pointers, so only the slow unwinder
# finds Qt's frames above it, which the suppression in tools/sanitizer/lsan.supp names. (A
# suppression of the library itself would also hide leaks of the hook library's Wayland code.)
function(brisko_wayland_client_options name)
  if(BRISKO_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  endif()
endfunction()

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
  if(BRISKO_ASAN_RUNTIME)
    target_compile_definitions(${T_NAME} PRIVATE BRISKO_ASAN_RUNTIME="${BRISKO_ASAN_RUNTIME}")
  endif()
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
  brisko_sanitizer_options(${T_NAME})
  if(T_SWAY_CLIENT)
    brisko_wayland_client_options(${T_NAME})
  endif()
endfunction()
