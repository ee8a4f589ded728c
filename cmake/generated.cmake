# Compiled settings and built-in assets, generated at build time.
set(TARNWICK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TARNWICK_GENERATED_DIR}/generated)

# The dev build pins a certificate made here, at build time, for the local fixture origin.
# Its private key stays in the build folder; nothing secret is ever committed.
set(TARNWICK_PINNED_CERT_PEM "")
if(TARNWICK_DEV)
  set(TARNWICK_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixture-tls)
  if(NOT EXISTS ${TARNWICK_FIXTURE_DIR}/cert.pem)
    file(MAKE_DIRECTORY ${TARNWICK_FIXTURE_DIR})
    execute_process(
      COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=localhost
              -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
              -keyout ${TARNWICK_FIXTURE_DIR}/key.pem -out ${TARNWICK_FIXTURE_DIR}/cert.pem
      RESULT_VARIABLE tls_rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT tls_rc EQUAL 0)
      message(FATAL_ERROR "openssl could not make the fixture certificate")
    endif()
  endif()
  file(READ ${TARNWICK_FIXTURE_DIR}/cert.pem TARNWICK_PINNED_CERT_PEM)
endif()

if(TARNWICK_DEV)
  set(TARNWICK_DEV_BOOL true)
else()
  set(TARNWICK_DEV_BOOL false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${TARNWICK_GENERATED_DIR}/generated/build_settings.hpp @ONLY)
set(TARNWICK_GENERATED_SOURCES "")
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/assets.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)
endif()
