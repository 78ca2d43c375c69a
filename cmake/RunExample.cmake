# Runs one example script and compares what it prints with the expected output beside it.
# Usage: cmake -DPROGRAM=kobsh -DSCRIPT=example.kob -DEXPECTED=example.out -P RunExample.cmake
get_filename_component(folder ${SCRIPT} DIRECTORY)
execute_process(
    COMMAND ${PROGRAM} ${SCRIPT}
    WORKING_DIRECTORY ${folder}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${SCRIPT} ended with ${status}\n${errors}\n--- printed:\n${output}\n--- expected:\n${expected}")
endif()
