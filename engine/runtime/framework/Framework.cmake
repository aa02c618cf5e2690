# The engine's resource bundle "VellSDK.bundle", written at build time: its "vell-main-jsfm.js" is Vue's
# runtime build from the npm package vue (installed by ./dev deps) unchanged, licence banner and all,
# followed by our framework script. Included by engine/runtime/CMakeLists.txt after zev_engine_runtime.

set(zev_vue_dir ${PROJECT_SOURCE_DIR}/.deps/npm/node_modules/vue)
set(zev_vue_runtime ${zev_vue_dir}/dist/vue.runtime.global.prod.js)
if(NOT EXISTS ${zev_vue_runtime} OR NOT EXISTS ${zev_vue_dir}/LICENSE)
    message(FATAL_ERROR "The npm package vue is missing from ${zev_vue_dir}: run ./dev deps")
endif()

set(zev_engine_bundle ${CMAKE_CURRENT_BINARY_DIR}/VellSDK.bundle)
set(zev_framework_script ${zev_engine_bundle}/vell-main-jsfm.js)
set(zev_framework_source ${CMAKE_CURRENT_SOURCE_DIR}/framework/vell-main-jsfm.js)
add_custom_command(
    OUTPUT ${zev_framework_script}
    COMMAND ${CMAKE_COMMAND} -DOUT=${zev_framework_script} -DPARTS=${zev_vue_runtime}|${zev_framework_source}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/framework/JoinScripts.cmake
    DEPENDS ${zev_vue_runtime} ${zev_framework_source} ${CMAKE_CURRENT_SOURCE_DIR}/framework/JoinScripts.cmake
    COMMENT "Writing the engine's framework script"
    VERBATIM)
add_custom_target(zev_engine_bundle DEPENDS ${zev_framework_script})
add_dependencies(zev_engine_runtime zev_engine_bundle)
# Where a program finds the bundle when none is registered or lies beside it: the build's own.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/framework/VLFrameworkBundle.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS ZEV_ENGINE_BUNDLE_DIR="${zev_engine_bundle}")
