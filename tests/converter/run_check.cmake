# Converts the TFLite network in both forms, then runs check.py on them.
if(NOT EXISTS "${TFLITE}")
  message(FATAL_ERROR "${TFLITE} is missing: run scripts/fetch-face-mesh.sh")
endif()
foreach(form fast prelu)
  execute_process(COMMAND "${PYTHON}" "${TOOL_DIR}/convert.py" --input "${TFLITE}"
                          --output "${WORK_DIR}/face_landmark_${form}.onnx" --form ${form}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "convert.py --form ${form} failed (${status})")
  endif()
endforeach()
execute_process(COMMAND "${PYTHON}" "${TOOL_DIR}/check.py" --tflite "${TFLITE}"
                        --runner "${RUNNER}" --image "${IMAGE}"
                        --model "fast=${WORK_DIR}/face_landmark_fast.onnx"
                        --model "prelu=${WORK_DIR}/face_landmark_prelu.onnx"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check.py found differences (${status})")
endif()
