#pragma once
// The render plug-ins. A plug-in is declared by a text "name&Class" (VL_SKIEL_PLUGIN_DECLARE) and its
// class registered by name in VLRenderPluginRegistry; the declarations are read once, when the manager is
// first used, and each valid one makes one plug-in object. The system declares none, but the look-up and
// notification paths run on every page render and every registration.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "platform/foundation/Immortal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLSkielPluginManager {
public:
    static VLSkielPluginManager& sharedInstance();

    // The first plug-in, in registration order, whose renderWithOption answers true; null when none does.
    static std::shared_ptr<VLRenderPluginProtocol> renderWithOption(const platform::Value& options);
    // The first plug-in whose renderWithURL gives a URL; that URL replaces the caller's.
    static std::shared_ptr<VLRenderPluginProtocol> renderWithURL(std::string& url);
    // Passed to every plug-in that takes them, each call posted to the component thread.
    static void registerModules(const platform::Value& modules);
    static void registerComponents(const platform::Value& components);

    // Plug-in name -> plug-in handle.
    std::shared_ptr<VLThreadSafeMutableDictionary> plugins() const { return plugins_; }
    // The name a plug-in was declared under; none for a plug-in the manager does not hold.
    static std::optional<std::string> nameOf(const std::shared_ptr<VLRenderPluginProtocol>& plugin);

    // Adds a declaration to the process-wide table (the registration macro's work).
    static void declare(const char* declaration);
    // Replaces the declarations and loads the plug-ins again from them; for tests.
    static void setDeclarationsForTesting(std::vector<std::string> declarations);
    // Back to the declarations of the program, loaded again.
    static void resetForTesting();

private:
    VLSkielPluginManager();
    friend class platform::Immortal<VLSkielPluginManager>;
    void load(const std::vector<std::string>& declarations);
    std::vector<std::shared_ptr<VLRenderPluginProtocol>> pluginList() const;

    std::shared_ptr<VLThreadSafeMutableDictionary> plugins_;
};

// Declares a render plug-in "name&Class" at static initialisation.
#define VL_SKIEL_PLUGIN_DECLARE_NAME2(a, b) a##b
#define VL_SKIEL_PLUGIN_DECLARE_NAME(a, b) VL_SKIEL_PLUGIN_DECLARE_NAME2(a, b)
#define VL_SKIEL_PLUGIN_DECLARE(text)                                                                                  \
    static const bool VL_SKIEL_PLUGIN_DECLARE_NAME(vlSkielPluginDeclared, __LINE__) =                                  \
        (::VLSkielPluginManager::declare(text), true)
