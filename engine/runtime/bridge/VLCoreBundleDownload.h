#pragma once
// Plugs the bridge manager's script download into the render core, so the core's default request handler
// (the data-render plug-ins' bundle path) downloads through the engine's resource loading.

// Installs VLBridgeManager::DownloadJS as the core's bundle download; a script that did not come is the
// empty text there.
void VLInstallCoreBundleDownload();
