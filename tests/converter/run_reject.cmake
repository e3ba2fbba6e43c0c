# convert.py must fail on a non-TFLite input, say why, and leave no output behind.
set(output "${WORK_DIR}/not_a_model.onnx")
file(REMOVE "${output}" "${output}.part")
execute_process(COMMAND "${PYTHON}" "${TOOL_DIR}/convert.py" --input "${NOT_TFLITE}"
                        --output "${output}"
                RESULT_VARIABLE status ERROR_VARIABLE message)
if(status EQUAL 0)
  message(FATAL_ERROR "convert.py accepted ${NOT_TFLITE}")
endif()
if(NOT message MATCHES "is not a TFLite schema-3 model")
  message(FATAL_ERROR "convert.py failed without saying why: ${message}")
endif()
if(EXISTS "${output}" OR EXISTS "${output}.part")
  message(FATAL_ERROR "convert.py left ${output} behind after failing")
endif()
