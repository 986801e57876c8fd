# The district's front: nginx started from examples/nginx/fractions.conf as
# the test's own process, before real server processes, and the faults a
# district meets (a process killed mid-save, the database restarted, the
# front losing a process). Python's unittest, as the page's tests; the
# cases that need the database store are skipped, saying why, without one.
foreach(suite front faults)
  add_test(NAME front.${suite}
           COMMAND /usr/bin/python3 -B -m unittest -v ${suite}_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/front)
  # Labelled server too: real server processes, left out wherever the
  # server's tests are (the recipe's copy builds no server).
  set_tests_properties(front.${suite} PROPERTIES
    LABELS "front;server"
    TIMEOUT 300
    ENVIRONMENT "FRACTIONS_LAUNCHER=$<TARGET_FILE:${FRACTIONS_LAUNCHER}>")
endforeach()
