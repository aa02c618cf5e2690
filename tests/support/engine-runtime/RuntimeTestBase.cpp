#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"

namespace vltest {

void resetRuntimeForTesting() {
    VLLog::resetForTesting();
    VLSDKEngine::resetForTesting();
    VLUtility::resetForTesting();
    VLDebugTool::resetForTesting();
    VLSkielPluginManager::resetForTesting();
    VLConvertInterface::resetForTesting();
    VLRuleManagerInterface::resetForTesting();
    VLComponentThreadInterface::resetForTesting();
    VLAppConfiguration::resetForTesting();
    platform::Device::current().reset();
    platform::Screen::main().reset();
}

} // namespace vltest
