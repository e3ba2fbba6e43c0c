# Stops the build unless FILE exists and has the SHA-256 EXPECTED.
# cmake -DFILE=<path> -DEXPECTED=<hex> -DHINT=<where it comes from> -P check_sha256.cmake
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "Model source ${FILE} is missing.\n${HINT}")
endif()
file(SHA256 "${FILE}" actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "Model source ${FILE} has SHA-256 ${actual}, expected ${EXPECTED}.\n"
                      "Replace it with the right file. ${HINT}")
endif()
