# Runs one libFuzzer target for a bounded time (the fuzz tests of cmake/QvrxModule.cmake):
#   cmake -DFUZZER=<executable> -DSECONDS=<n> -DSEEDS=<dir> -DCRASHES=<dir> -DWORK=<dir> -P RunFuzzer.cmake
# The run starts from the seeds and the regression corpus (inputs that once made the target
# fail) in the source tree and grows a fresh corpus under WORK, so every run starts from the same
# inputs and the source tree is never written. Every input of both directories runs first; an
# input that crashes, leaks, runs longer than 10 s or takes more than 2 GB fails the test, and
# libFuzzer leaves it under WORK/artifacts.
# A long run on demand: with the environment variable QVRX_FUZZ_RUNS set (say 1000000) when the
# test runs, the target runs that many inputs instead of the fixed time.
foreach(v FUZZER SECONDS SEEDS CRASHES WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "RunFuzzer.cmake needs -D${v}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
set(corpora "${WORK}/corpus")
foreach(dir "${SEEDS}" "${CRASHES}")
  if(IS_DIRECTORY "${dir}")
    list(APPEND corpora "${dir}")
  endif()
endforeach()
set(length -max_total_time=${SECONDS})
if(DEFINED ENV{QVRX_FUZZ_RUNS})
  if(NOT "$ENV{QVRX_FUZZ_RUNS}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QVRX_FUZZ_RUNS must be a number of inputs, not \"$ENV{QVRX_FUZZ_RUNS}\"")
  endif()
  set(length -runs=$ENV{QVRX_FUZZ_RUNS})
endif()
execute_process(
  COMMAND "${FUZZER}" ${length} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          "-artifact_prefix=${WORK}/artifacts/" ${corpora}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}). The failing input is in ${WORK}/artifacts/; once the fault "
                      "is mended, add it to ${CRASHES}/ so that every later run tries it again.")
endif()
