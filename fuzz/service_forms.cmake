# fuzz_service_forms: the service's form bodies, queries and request heads. Their two sources are
# compiled straight into the target: the rest of the service holds UTF-8 literals and needs the
# HTTP library. Included before the literal check, which then covers them.
set(qw_fuzz_service_form_sources
  ${PROJECT_SOURCE_DIR}/src/service/form_body.cpp
  ${PROJECT_SOURCE_DIR}/src/service/request_frame.cpp)
list(APPEND guarded_sources ${qw_fuzz_service_form_sources}
  ${PROJECT_SOURCE_DIR}/src/service/form_body.h
  ${PROJECT_SOURCE_DIR}/src/service/request_frame.h)
