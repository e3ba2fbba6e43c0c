# Turns the canonical face (models/face_geometry) into C++ tables at build time, so the library
# never reads a file at run time:
#   cmake -DOBJ=canonical_face_model.obj -DBASIS=geometry_pipeline_metadata_landmarks.pbtxt
#         -DOUT=canonical_face_data.cpp -P embed_face_geometry.cmake
# Fails unless the model has exactly 468 vertices and the basis lists valid, positive weights.
cmake_minimum_required(VERSION 3.18)

file(STRINGS "${OBJ}" vertex_lines REGEX "^v ")
list(LENGTH vertex_lines vertex_count)
if(NOT vertex_count EQUAL 468)
  message(FATAL_ERROR "${OBJ}: ${vertex_count} vertices, the face mesh has 468")
endif()
set(number "[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?")
set(points "")
foreach(line ${vertex_lines})
  if(NOT line MATCHES "^v +(${number}) +(${number}) +(${number}) *$")
    message(FATAL_ERROR "${OBJ}: cannot read the vertex line '${line}'")
  endif()
  string(APPEND points "    {${CMAKE_MATCH_1}f, ${CMAKE_MATCH_3}f, ${CMAKE_MATCH_5}f},\n")
endforeach()

# The surface, for pictures of the turned face: triangles of vertex numbers (1-based in the file).
file(STRINGS "${OBJ}" face_lines REGEX "^f ")
set(triangles "")
set(triangle_count 0)
foreach(line ${face_lines})
  if(NOT line MATCHES "^f +([0-9]+)[/0-9]* +([0-9]+)[/0-9]* +([0-9]+)[/0-9]* *$")
    message(FATAL_ERROR "${OBJ}: cannot read the face line '${line}'")
  endif()
  set(corners "")
  foreach(corner ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    if(corner LESS 1 OR corner GREATER 468)
      message(FATAL_ERROR "${OBJ}: the face line '${line}' names a vertex that does not exist")
    endif()
    math(EXPR index "${corner} - 1")
    string(APPEND corners "${index}, ")
  endforeach()
  string(APPEND triangles "    {${corners}},\n")
  math(EXPR triangle_count "${triangle_count} + 1")
endforeach()

file(STRINGS "${BASIS}" basis_lines REGEX "procrustes_landmark_basis")
set(basis "")
set(basis_count 0)
foreach(line ${basis_lines})
  if(NOT line MATCHES "landmark_id: *([0-9]+) +weight: *(${number})")
    message(FATAL_ERROR "${BASIS}: cannot read '${line}'")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(weight ${CMAKE_MATCH_2})
  if(id GREATER_EQUAL 468 OR weight MATCHES "^-" OR weight MATCHES "^[0.]+$")
    message(FATAL_ERROR "${BASIS}: point ${id} with weight ${weight} is not a usable basis point")
  endif()
  string(APPEND basis "    {${id}, ${weight}f},\n")
  math(EXPR basis_count "${basis_count} + 1")
endforeach()
if(basis_count LESS 4)
  message(FATAL_ERROR "${BASIS}: ${basis_count} basis points; a rigid fit needs at least 4")
endif()

file(WRITE "${OUT}.part"
"// Generated from ${OBJ}\n// and ${BASIS} by embed_face_geometry.cmake; do not edit.\n"
"#include \"face_state/canonical_face.h\"\n\nnamespace vistrel {\n\n"
"const float kCanonicalFace[kCanonicalPointCount][3] = {\n${points}};\n\n"
"const BasisPoint kProcrustesBasis[kProcrustesBasisCount] = {\n${basis}};\n\n"
"const short kCanonicalTriangles[kCanonicalTriangleCount][3] = {\n${triangles}};\n\n"
"}  // namespace vistrel\n")
# The count is a compile-time constant of the header; a different basis must fail the build.
file(APPEND "${OUT}.part" "static_assert(vistrel::kProcrustesBasisCount == ${basis_count}, \"the header's basis size\");\n")
file(APPEND "${OUT}.part" "static_assert(vistrel::kCanonicalTriangleCount == ${triangle_count}, \"the header's triangle count\");\n")
file(RENAME "${OUT}.part" "${OUT}")
