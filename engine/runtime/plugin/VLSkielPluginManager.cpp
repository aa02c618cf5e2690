/*
 * Turns "name&Class" texts into plug-in objects and puts page and registration questions to them.
 * Texts gather in a process-wide table; the manager's constructor reads that table, creates an
 * object for each usable text and stores it by name. The static calls then walk a fresh list of
 * those objects: the render look-ups stop at the first taker, the registrations go on to each
 * interested plug-in. The table has its own mutex, which must be free whenever the manager may be
 * constructed.
 */
#include "engine/runtime/plugin/VLSkielPluginManager.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace {

// The mutex guards both lists. A test list that is set hides the program's list completely, even
// when it is empty.
struct Declarations {
    std::mutex mutex;
    std::vector<std::string> program; // filled by the registration macro
    std::optional<std::vector<std::string>> forTesting;
};

// Built on the first call because declare runs during static initialisation, where the order
// between source files is not fixed; a plain global might not exist yet.
Declarations& declarations() {
    static platform::Immortal<Declarations> instance;
    return instance.get();
}

// Returns a copy, so that load can create plug-ins without holding the mutex.
std::vector<std::string> currentDeclarations() {
    std::lock_guard<std::mutex> guard(declarations().mutex);
    return declarations().forTesting ? *declarations().forTesting : declarations().program;
}

// Keeps empty pieces, so the result has one part more than there are separators: "a&B" gives 2
// parts, "a&&B" gives 3 with an empty middle, and an empty text gives 1.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace

VLSkielPluginManager::VLSkielPluginManager() : plugins_(VLThreadSafeMutableDictionary::create()) {
    // The table is read here and by the test calls, so a text declared after the first use of the
    // manager stays unloaded until one of them runs.
    load(currentDeclarations());
}

VLSkielPluginManager& VLSkielPluginManager::sharedInstance() {
    static platform::Immortal<VLSkielPluginManager> instance;
    return instance.get();
}

void VLSkielPluginManager::load(const std::vector<std::string>& texts) {
    plugins_->removeAllObjects();
    for (const std::string& text : texts) {
        if (text.empty()) {
            continue;
        }
        std::vector<std::string> parts = split(text, '&');
        // Exactly one separator with text on both sides is accepted; "a&", "&B" and "a&B&c" are
        // passed over without stopping the rest.
        if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
            continue;
        }
        std::shared_ptr<VLRenderPluginProtocol> plugin = VLRenderPluginRegistry::shared().create(parts[1]);
        // A class name for which the registry gives no object drops just this declaration.
        if (!plugin) {
            continue;
        }
        // A later declaration with the same name replaces the earlier plug-in.
        plugins_->setObject(platform::Value::handle<VLRenderPluginProtocol>(plugin, parts[1]), parts[0]);
    }
}

// The list holds shared pointers of its own, so the plug-ins being asked stay alive even if the
// table is loaded again meanwhile.
std::vector<std::shared_ptr<VLRenderPluginProtocol>> VLSkielPluginManager::pluginList() const {
    std::vector<std::shared_ptr<VLRenderPluginProtocol>> list;
    for (const platform::Value& value : plugins_->allValues()) {
        if (auto plugin = value.asHandle<VLRenderPluginProtocol>()) {
            list.push_back(std::move(plugin));
        }
    }
    return list;
}

std::optional<std::string> VLSkielPluginManager::nameOf(const std::shared_ptr<VLRenderPluginProtocol>& plugin) {
    if (!plugin) {
        return std::nullopt;
    }
    for (const auto& [name, value] : sharedInstance().plugins_->allEntries()) {
        // Compares object identity, so a different object of the same class does not match.
        if (value.asHandle<VLRenderPluginProtocol>() == plugin) {
            return name;
        }
    }
    return std::nullopt;
}

std::shared_ptr<VLRenderPluginProtocol> VLSkielPluginManager::renderWithOption(const platform::Value& options) {
    for (auto& plugin : sharedInstance().pluginList()) {
        if (plugin->renderWithOption(options)) {
            return plugin;
        }
    }
    return nullptr;
}

std::shared_ptr<VLRenderPluginProtocol> VLSkielPluginManager::renderWithURL(std::string& url) {
    for (auto& plugin : sharedInstance().pluginList()) {
        if (std::optional<std::string> replacement = plugin->renderWithURL(url)) {
            // Written just when a plug-in takes the page; each plug-in asked sees the caller's
            // URL, and it is unchanged when null is returned.
            url = std::move(*replacement);
            return plugin;
        }
    }
    return nullptr;
}

void VLSkielPluginManager::registerModules(const platform::Value& modules) {
    for (auto& plugin : sharedInstance().pluginList()) {
        if (plugin->isRegisterModules()) {
            // The question above is asked on the caller's thread and only the registration is
            // posted. The lambda shares ownership of the plug-in, which therefore outlives a
            // reload until the call has run.
            VLPerformBlockOnComponentThread([plugin, modules] { plugin->registerModules(modules); });
        }
    }
}

void VLSkielPluginManager::registerComponents(const platform::Value& components) {
    for (auto& plugin : sharedInstance().pluginList()) {
        if (plugin->isRegisterComponents()) {
            VLPerformBlockOnComponentThread([plugin, components] { plugin->registerComponents(components); });
        }
    }
}

void VLSkielPluginManager::declare(const char* declaration) {
    if (declaration == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(declarations().mutex);
    declarations().program.emplace_back(declaration);
}

void VLSkielPluginManager::setDeclarationsForTesting(std::vector<std::string> texts) {
    {
        std::lock_guard<std::mutex> guard(declarations().mutex);
        declarations().forTesting = texts;
    }
    // Must follow the release of the mutex: on first use sharedInstance constructs the manager,
    // whose constructor locks the same mutex and would deadlock.
    sharedInstance().load(texts);
}

void VLSkielPluginManager::resetForTesting() {
    {
        std::lock_guard<std::mutex> guard(declarations().mutex);
        declarations().forTesting.reset();
    }
    sharedInstance().load(currentDeclarations());
}
