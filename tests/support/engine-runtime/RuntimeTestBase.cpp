/*
 * Returns the runtime's process-wide state to its starting point by calling the reset of one store
 * after another. The fixture runs it in SetUp before the log capture is made, and in TearDown
 * after the capture is gone. A test therefore neither inherits state from the one before nor
 * leaves any behind.
 */
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/base/VLInstanceLookupInterface.h"
#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLExtendCallNativeManager.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLSkielPluginManager.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLPageSafeArea.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"

namespace vltest {

// Between two tests this runs twice in a row, once from TearDown and once from the next SetUp, so
// each reset has to work on a store that is already clean. A new process-wide store needs its own
// line here, or what one test puts in it reaches the next.
void resetRuntimeForTesting() {
    VLLog::resetForTesting();
    VLSDKEngine::resetForTesting();
    VLUtility::resetForTesting();
    VLDebugTool::resetForTesting();
    VLSkielPluginManager::resetForTesting();
    VLConvertInterface::resetForTesting();
    VLRuleManagerInterface::resetForTesting();
    VLCoreBridgeInterface::resetForTesting();
    VLCustomPageBridgeInterface::resetForTesting();
    VLComponentManagerInterface::resetForTesting();
    VLSDKManager::resetForTesting();
    VLSDKInstance::resetForTesting();
    VLMonitor::resetForTesting();
    VLAnalyzerCenter::resetForTesting();
    // The history is cleared on the plain component thread, after a test's own thread is let go.
    VLComponentThreadInterface::resetForTesting();
    VLExceptionUtils::resetForTesting();
    VLView::resetForTesting();
    VLPageSafeArea::resetForTesting();
    VLAppConfiguration::resetForTesting();
    VLModuleFactory::resetForTesting();
    VLComponentFactory::resetForTesting();
    VLExtendCallNativeManager::resetForTesting();
    VLBridgeManagerInterface::resetForTesting();
    VLPrerenderManagerInterface::resetForTesting();
    VLInstanceLookupInterface::resetForTesting();
    VLContainerFacadeInterface::resetForTesting();
    VLResourceLoader::resetAllowedFileRootsForTesting();
    // A null hook takes away one that a test set, so contexts made by later tests do not run it.
    VLJSCoreBridge::setContextEnvironmentHook(nullptr);
    // Device and screen are reset through their shared objects, so values a test gave them, such
    // as screen bounds, do not carry over.
    platform::Device::current().reset();
    platform::Screen::main().reset();
}

} // namespace vltest
