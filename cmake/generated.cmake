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

# Desktop updates in a dev build: a local feed and a release key made here, so the end-to-end
# test can publish a signed release. The private key stays in the build folder. Release builds
# get neither: their feed host is fixed and their key is the TARNWICK_UPDATE_PUBKEY cache value.
set(TARNWICK_UPDATE_HOST "" CACHE STRING "Dev builds only: host:port of the local update feed (default localhost:<fixture port + 2>)")
set(TARNWICK_DEV_UPDATE_HOST "")
if(TARNWICK_DEV)
  if(TARNWICK_UPDATE_HOST)
    set(TARNWICK_DEV_UPDATE_HOST ${TARNWICK_UPDATE_HOST})
  else()
    math(EXPR update_port "${TARNWICK_FIXTURE_PORT} + 2")
    set(TARNWICK_DEV_UPDATE_HOST "localhost:${update_port}")
  endif()
  if(NOT TARNWICK_UPDATE_PUBKEY)
    set(TARNWICK_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/update-key)
    find_program(TARNWICK_MINISIGN minisign)
    if(TARNWICK_MINISIGN AND NOT EXISTS ${TARNWICK_UPDATE_KEY_DIR}/key.pub)
      file(MAKE_DIRECTORY ${TARNWICK_UPDATE_KEY_DIR})
      execute_process(COMMAND ${TARNWICK_MINISIGN} -G -W -p ${TARNWICK_UPDATE_KEY_DIR}/key.pub
                              -s ${TARNWICK_UPDATE_KEY_DIR}/key.sec
                      RESULT_VARIABLE key_rc OUTPUT_QUIET ERROR_QUIET)
      if(NOT key_rc EQUAL 0)
        message(WARNING "minisign could not make the dev update key; updates stay off in this build")
      endif()
    endif()
    if(EXISTS ${TARNWICK_UPDATE_KEY_DIR}/key.pub)
      # The compiled key is the public key file in Base64, as release documents carry it.
      execute_process(COMMAND base64 -w0 ${TARNWICK_UPDATE_KEY_DIR}/key.pub OUTPUT_VARIABLE dev_key
                      RESULT_VARIABLE key_rc)
      if(key_rc EQUAL 0)
        set(TARNWICK_UPDATE_PUBKEY ${dev_key})
      endif()
    endif()
  endif()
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
