# The embedded web assets, made at build time from files in the repository: the page script
# (context.js here), the request-hook library of the npm package xhook (installed by ./dev deps)
# and the three pictures, which zev_asset_images draws. zev_asset_table turns them into the
# gzip-compressed table compiled into zev_worker. Included by worker/CMakeLists.txt after zev_worker.

set(zev_xhook_dir ${PROJECT_SOURCE_DIR}/.deps/npm/node_modules/xhook)
if(NOT EXISTS ${zev_xhook_dir}/dist/xhook.min.js OR NOT EXISTS ${zev_xhook_dir}/LICENSE)
    message(FATAL_ERROR "The npm package xhook is missing from ${zev_xhook_dir}: run ./dev deps")
endif()

# The two build programs run on the build machine and are no part of the library.
get_target_property(zev_worker_sources zev_worker SOURCES)
list(FILTER zev_worker_sources EXCLUDE REGEX "/worker/assets/maker/")
set_property(TARGET zev_worker PROPERTY SOURCES ${zev_worker_sources})

add_executable(zev_asset_images ${CMAKE_CURRENT_SOURCE_DIR}/assets/maker/MakeImages.cpp)
target_link_libraries(zev_asset_images PRIVATE PkgConfig::ZLIB)
zev_warnings(zev_asset_images)
add_executable(zev_asset_table ${CMAKE_CURRENT_SOURCE_DIR}/assets/maker/MakeTable.cpp)
target_link_libraries(zev_asset_table PRIVATE PkgConfig::ZLIB)
zev_warnings(zev_asset_table)

set(zev_images ${CMAKE_CURRENT_BINARY_DIR}/assets/images)
file(MAKE_DIRECTORY ${zev_images})
add_custom_command(
    OUTPUT ${zev_images}/arrow-left.png ${zev_images}/loading.gif ${zev_images}/no-network.png
    COMMAND zev_asset_images ${zev_images}
    DEPENDS zev_asset_images
    COMMENT "Drawing the worker's built-in pictures")

# Name in the tree, access function, file, mode.
set(zev_asset_rows
    jsassets/__jsassets/arrow-left.png jsassets__jsassetsArrowLeftPng ${zev_images}/arrow-left.png 0644
    jsassets/__jsassets/context.js jsassets__jsassetsContextJs ${CMAKE_CURRENT_SOURCE_DIR}/assets/context.js 0644
    jsassets/__jsassets/loading.gif jsassets__jsassetsLoadingGif ${zev_images}/loading.gif 0755
    jsassets/__jsassets/no-network.png jsassets__jsassetsNoNetworkPng ${zev_images}/no-network.png 0644
    jsassets/__jsassets/xhook.min.js jsassets__jsassetsXhookMinJs ${zev_xhook_dir}/dist/xhook.min.js 0644)
set(zev_asset_files
    ${zev_images}/arrow-left.png ${CMAKE_CURRENT_SOURCE_DIR}/assets/context.js ${zev_images}/loading.gif
    ${zev_images}/no-network.png ${zev_xhook_dir}/dist/xhook.min.js ${zev_xhook_dir}/LICENSE)
set(zev_asset_table ${CMAKE_CURRENT_BINARY_DIR}/assets/AssetTable.cpp)
add_custom_command(
    OUTPUT ${zev_asset_table}
    COMMAND zev_asset_table ${zev_asset_table} ${zev_xhook_dir}/LICENSE -- ${zev_asset_rows}
    DEPENDS zev_asset_table ${zev_asset_files}
    COMMENT "Embedding the worker's web assets")
target_sources(zev_worker PRIVATE ${zev_asset_table})
