# Runs one fuzz target as a test (cmake -P, with TARGET, CORPUS, WORK, RUNS
# and MAX_LEN set). The seed corpus is only read: the inputs the run finds new go
# to a fresh folder under WORK, and the input of a fault to WORK/artifacts.
# The seed of the mutations is fixed, so that a tree passes or fails the
# same way every time; longer and varied runs are scripts/fuzz's.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/artifacts)
execute_process(
  COMMAND ${TARGET} -runs=${RUNS} -max_len=${MAX_LEN} -seed=1 -timeout=25 -artifact_prefix=${WORK}/artifacts/
          ${WORK}/new ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "${TARGET} failed (${result}); its input: ${found}")
endif()
