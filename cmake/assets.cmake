# The built-in support page, Brotli-compressed into the shell at build time.
#
# A small host tool packs the files under support/ into a generated source together with the
# SHA-256 hash source of the page script, which the support page's policy admits. The page
# is rebuilt whenever one of its files or the tool changes.
set(TARNWICK_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/support)

add_executable(tarnwick_asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp)
target_compile_options(tarnwick_asset_pack PRIVATE ${TARNWICK_WARNINGS})
target_link_libraries(tarnwick_asset_pack PRIVATE PkgConfig::SODIUM PkgConfig::BROTLI)

# Asset path, media type, source file; the order is the order of the compiled table.
set(TARNWICK_SUPPORT_ASSETS
  /index.html  text/html        ${TARNWICK_SUPPORT_DIR}/index.html
  /support.css text/css         ${TARNWICK_SUPPORT_DIR}/support.css
  /support.js  text/javascript  ${TARNWICK_SUPPORT_DIR}/support.js)
set(TARNWICK_SUPPORT_FILES
  ${TARNWICK_SUPPORT_DIR}/index.html ${TARNWICK_SUPPORT_DIR}/support.css ${TARNWICK_SUPPORT_DIR}/support.js)

set(TARNWICK_SUPPORT_ASSETS_CPP ${TARNWICK_GENERATED_DIR}/generated/support_assets.cpp)
add_custom_command(
  OUTPUT ${TARNWICK_SUPPORT_ASSETS_CPP}
  COMMAND tarnwick_asset_pack ${TARNWICK_SUPPORT_ASSETS_CPP} /support.js ${TARNWICK_SUPPORT_ASSETS}
  DEPENDS tarnwick_asset_pack ${TARNWICK_SUPPORT_FILES}
  COMMENT "Compressing the built-in support page"
  VERBATIM)
list(APPEND TARNWICK_GENERATED_SOURCES ${TARNWICK_SUPPORT_ASSETS_CPP})
