/*
 * Turns the binding expressions of recycle-list templates into callable blocks and runs those
 * blocks against a row's data. Storing happens on the template, whose bindings own the parsed
 * trees and blocks; updating happens on the copies, which read the template's blocks and keep
 * their own row state, such as the bound index path and the repeat and skip marks. An update
 * starts at one component, settles which data applies to it, sends changed values on and then
 * descends into the children. Virtual component roots may also ask the script side for data, which
 * blocks the calling thread for a bounded time.
 */
#include "engine/components/recyclelist/VLComponentDataBinding.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/events/VLRecycleListComponentInterface.h"
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/recyclelist/VLJSASTParser.h"
#include "engine/components/recyclelist/VLJSEvaluator.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Semaphore.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>

using platform::Value;

namespace {

std::atomic<uint64_t> gVirtualComponentCounter{0};

// The values index the kinds of VLComponentBindings and the array in storeBindings, and the update
// loop runs from kStyles to kEvents, so the order must stay as it is.
enum Kind { kProps = 0, kStyles = 1, kAttributes = 2, kEvents = 3 };

std::shared_ptr<VLComponentManager> managerOf(const VLComponent& component) {
    auto instance = component.vellInstance();
    return instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
}

// Parses one expression text into the template's expression list and answers its block.
VLDataBindingBlock compile(VLComponent& component, const Value& text) {
    auto parser =
        VLJSASTParser::parserWithScript(text.isNil() ? std::nullopt : std::optional<std::string>(text.stringValue()));
    if (!parser) {
        return nullptr;
    }
    std::shared_ptr<const VLJSExpression> tree = parser->parseExpression();
    // The template's list takes ownership of the tree below. Moving the shared pointer leaves the
    // tree where it is, so this raw pointer stays valid for the block. A null tree yields a null
    // block, which is tested for before use.
    const VLJSExpression* raw = tree.get();
    component.bindings().bindingExpressions.push_back(std::move(tree));
    return VLComponentDataBinding::bindingBlockWithExpression(component.shared_from_this(), raw);
}

bool holdsBinding(const Value& value) {
    return value.isDictionary() && !value["@binding"].isNil();
}

// A number as plain decimal text: the shortest form that reads back as the same number.
std::string plainNumberText(const Value& value) {
    if (value.isInteger() || value.isBool()) {
        return std::to_string(value.integerValue());
    }
    char buffer[64];
    // The shortest form of a double needs at most 24 characters, so the buffer suffices and the
    // error code is not read; 0.5 becomes "0.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.doubleValue());
    return std::string(buffer, result.ptr);
}

// A list of literal parts and bound parts; joined as text, or passed as a list for event arguments.
VLDataBindingBlock listBlock(VLComponent& component, const Value& list, bool asList) {
    // Blocks are kept with their position in the list, so literals need none. For ["Hi ",
    // {"@binding": "name"}, "!"] one pair with index 1 is kept, and a row whose name is "Ann"
    // gives "Hi Ann!".
    std::vector<std::pair<size_t, VLDataBindingBlock>> elementBlocks;
    const size_t count = list.count();
    for (size_t i = 0; i < count; ++i) {
        const Value element = list[i];
        if (holdsBinding(element)) {
            if (auto block = compile(component, element["@binding"])) {
                elementBlocks.emplace_back(i, std::move(block));
            }
        }
    }
    // Captured weakly because the component's bindings own this block; a strong reference would
    // form a cycle and keep the component alive.
    std::weak_ptr<VLComponent> weak = component.weak_from_this();
    const Value parts = list.copy();
    return
        [weak, parts, elementBlocks = std::move(elementBlocks), asList](const Value& data, bool* needUpdate) -> Value {
            bool flag = false;
            if (weak.expired()) {
                if (needUpdate != nullptr) {
                    *needUpdate = false;
                }
                return Value();
            }
            // The bound values are filled into a fresh array, so one row's values do not carry
            // over into the next call.
            std::vector<Value> values = parts.asArray() ? parts.asArray()->allObjects() : std::vector<Value>();
            for (const auto& [index, block] : elementBlocks) {
                bool elementFlag = false;
                Value value = block(data, &elementFlag);
                flag = flag || elementFlag;
                if (!value.isNil() && index < values.size()) {
                    values[index] = std::move(value);
                }
            }
            if (needUpdate != nullptr) {
                *needUpdate = flag;
            }
            if (asList) {
                return Value::array(std::move(values));
            }
            // Texts and numbers make the joined text; parts without a value (an absent binding, a map, a
            // list) add nothing.
            std::string joined;
            for (const auto& value : values) {
                if (value.isString()) {
                    joined += value.string();
                } else if (value.isNumber()) {
                    joined += plainNumberText(value);
                }
            }
            return Value(joined);
        };
}

// Where the row's own keys are: the entry named by "aliasKey", else the data itself.
Value lookupMapOf(const Value& data) {
    // For {"aliasKey": "item", "item": {"indexPath": p}} this answers the inner map, where the
    // path is then found.
    const Value aliasKey = data["aliasKey"];
    return aliasKey.isNil() ? data : data[aliasKey.stringValue()];
}

int64_t rowOf(const Value& indexPath) {
    const auto path = VLRecycleListIndexPathFromValue(indexPath);
    return path ? static_cast<int64_t>(path->row()) : 0;
}

// The index path of the data, or of its "aliasKey" entry.
Value indexPathOf(const Value& data) {
    const Value direct = data["indexPath"];
    return direct.isNil() ? lookupMapOf(data)["indexPath"] : direct;
}

void mergeInto(Value& target, const Value& source) {
    // Keys present in both take the source's value. The target must already be a map when the
    // source is one; a source that is no map changes nothing.
    if (auto entries = source.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            target.asDictionary()->setObject(value, key);
        }
    }
}

// One "create" question to the script side, answered at most once and waited for at most the bound. A
// late answer finds the question abandoned and changes nothing.
struct CreateHookWait {
    std::mutex mutex;
    bool answered = false;
    bool abandoned = false;
    Value result;
    platform::Semaphore semaphore;
};

// Asks the script side for the data of a new virtual component; none when it did not answer in time.
std::optional<Value> askCreateHook(const std::string& instanceId, const std::string& templateId,
                                   const std::string& virtualComponentId, const Value& componentData) {
    auto bridge = VLSDKManager::bridgeMgr();
    if (!bridge) {
        return std::nullopt;
    }
    // Shared with the callback, so that an answer after the timeout still finds a live mutex and
    // flag to check, although this function has returned.
    auto wait = std::make_shared<CreateHookWait>();
    bridge->callComponentHook(instanceId, templateId, "lifecycle", "create",
                              Value::array({Value(virtualComponentId), componentData.deepImmutableCopy()}),
                              [wait](JSContextRef context, JSValueRef value) {
                                  Value result = VLJSValueConvert::toValue(context, value);
                                  {
                                      std::lock_guard<std::mutex> lock(wait->mutex);
                                      if (wait->abandoned) {
                                          return;
                                      }
                                      wait->answered = true;
                                      wait->result = std::move(result);
                                  }
                                  wait->semaphore.signal();
                              });
    const bool signalled = wait->semaphore.wait(VLComponentDataBinding::kCreateHookTimeout);
    std::lock_guard<std::mutex> lock(wait->mutex);
    // The timeout decides: an answer that lands after the wait gave up but before this lock is
    // taken is dropped as well, and the caller binds without it.
    if (!signalled || !wait->answered) {
        wait->abandoned = true;
        VL_LOG_ERROR("Hook \"create\" of virtual component %@ not answered within %f s; bound without its data",
                     virtualComponentId, VLComponentDataBinding::kCreateHookTimeout);
        return std::nullopt;
    }
    return wait->result;
}

// A copy made during binding is known to the manager at once, so that its bound values reach it by ref
// (the copy's own registration arrives later, posted to the component thread).
void registerCopy(VLComponentManager& manager, const std::shared_ptr<VLComponent>& copy) {
    // The descendants are registered too, since binding goes down into them and sends their styles
    // and attributes by ref.
    manager.addComponentToIndexDictForRef(copy, copy->ref());
    std::vector<std::shared_ptr<VLComponent>> descendants;
    copy->_collectSubcomponents(descendants);
    for (const auto& descendant : descendants) {
        manager.addComponentToIndexDictForRef(descendant, descendant->ref());
    }
}

} // namespace

void VLComponentDataBinding::install() {
    // A function-local static is initialised once even under concurrent calls, so repeated
    // installs do not set the handler again.
    static const bool installed = [] {
        VLComponent::setDataBindingHandler(std::make_shared<VLComponentDataBinding>());
        return true;
    }();
    (void)installed;
}

VLDataBindingBlock VLComponentDataBinding::bindingBlockWithExpression(const std::shared_ptr<VLComponent>& component,
                                                                      const VLJSExpression* expression) {
    // The expression is held as a raw pointer, so it must live as long as the component; compile
    // ensures this by storing the tree in the component's bindings. Once the component is gone,
    // the block answers no value and reports no update.
    if (expression == nullptr) {
        return nullptr;
    }
    std::weak_ptr<VLComponent> weak = component;
    return [weak, expression](const Value& data, bool* needUpdate) -> Value {
        bool flag = false;
        Value value;
        if (!weak.expired()) {
            value = VLJSEvaluator::evaluate(*expression, data, flag);
        }
        if (needUpdate != nullptr) {
            *needUpdate = flag;
        }
        return value;
    };
}

std::string VLComponentDataBinding::newVirtualComponentId(const std::string& listRef, const std::string& templateId) {
    // The mask keeps the low 21 bits, so numbers run from 0 to 2097151 and then start at 0 again.
    // List "12", number 7 and template "5" give "12@7*5".
    const uint64_t number = gVirtualComponentCounter.fetch_add(1) & 0x1FFFFF;
    return listRef + "@" + std::to_string(number) + "*" + templateId;
}

void VLComponentDataBinding::setVirtualComponentCounterForTesting(uint64_t value) {
    gVirtualComponentCounter = value;
}

void VLComponentDataBinding::storeBindings(VLComponent& component, const Value& props, const Value& styles,
                                           const Value& attributes, const Value& events) {
    const Value kinds[] = {props, styles, attributes, events};
    for (int kind = kProps; kind <= kEvents; ++kind) {
        if (kinds[kind].count() > 0) {
            _storeBindings(component, kinds[kind], kind);
        }
    }
}

void VLComponentDataBinding::_storeBindings(VLComponent& component, const Value& bindingMap, int type) {
    auto entries = bindingMap.asDictionary();
    if (!entries || type < kProps || type > kEvents) {
        return;
    }
    VLComponentBindings& bindings = component.bindings();
    for (const auto& [name, value] : entries->allEntries()) {
        // These three names are directives only among attributes. They are compiled into fields of
        // their own and skip the generic path below, so they are not sent on as attribute values.
        if (type == kAttributes && (name == "[[once]]" || name == "[[match]]" || name == "[[repeat]]")) {
            if (name == "[[once]]") {
                bindings.dataBindOnce = VLConvert::BOOL(value);
            } else if (name == "[[match]]") {
                bindings.bindingMatch = compile(component, holdsBinding(value) ? value["@binding"] : value);
            } else {
                // With {"@expression": "items", "@index": "i", "@alias": "item"} a copy sees its
                // number as i and its list element as item. A missing name leaves the identifier
                // as it was, and _repeat writes no key for an empty one.
                bindings.bindingRepeat = compile(component, value["@expression"]);
                if (const Value index = value["@index"]) {
                    bindings.repeatIndexIdentify = index.stringValue();
                }
                if (const Value alias = value["@alias"]) {
                    bindings.repeatLabelIdentify = alias.stringValue();
                }
            }
            continue;
        }
        // Literals that are neither a binding nor a list get no block, because they do not depend
        // on the row. Event lists stay lists, since they are arguments; lists of the other kinds
        // are joined into text.
        if (holdsBinding(value)) {
            if (auto block = compile(component, value["@binding"])) {
                bindings.kinds[type].emplace_back(name, std::move(block));
            }
        } else if (value.isArray()) {
            bindings.kinds[type].emplace_back(name, listBlock(component, value, type == kEvents));
        }
    }
}

// The order of the steps matters: the data starts as the given map and may be replaced by a
// virtual component's own map before the directives, styles and children read it. An early return
// leaves the later steps undone, the children included.
void VLComponentDataBinding::updateBindingData(VLComponent& component, const Value& givenData) {
    // 1. The list, the row and the phase, from the data or from the row's own entry.
    Value listRef = givenData["recycleListComponentRef"];
    Value indexPath = givenData["indexPath"];
    Value phase = givenData["@phase"];
    Value lookup;
    bool lookupUsed = false;
    // If either value is missing, both are read from the row's entry, so that the list and the row
    // come from the same map.
    if (listRef.isNil() || indexPath.isNil()) {
        lookup = lookupMapOf(givenData);
        lookupUsed = true;
        listRef = lookup["recycleListComponentRef"];
        indexPath = lookup["indexPath"];
        if (phase.isNil()) {
            phase = lookup["@phase"];
        }
    }
    if (listRef.isNil() || indexPath.isNil()) {
        return;
    }
    // 2. The manager and the list are looked up only where they are needed (bound values to send, a
    // virtual component root, a "[[once]]"): every component of every row passes here, and both look-ups
    // cast.
    std::optional<std::shared_ptr<VLComponentManager>> foundManager;
    // The optional tells "not looked up yet" from "looked up, found none", so a failed look-up is
    // not repeated in this pass.
    auto manager = [&]() -> const std::shared_ptr<VLComponentManager>& {
        if (!foundManager) {
            foundManager = managerOf(component);
        }
        return *foundManager;
    };
    std::optional<std::shared_ptr<VLRecycleListComponentInterface>> foundList;
    auto recycleList = [&]() -> const std::shared_ptr<VLRecycleListComponentInterface>& {
        if (!foundList) {
            auto listComponent = manager() ? manager()->vlComponentForRef(listRef.stringValue()) : nullptr;
            foundList = std::dynamic_pointer_cast<VLRecycleListComponentInterface>(listComponent);
        }
        return *foundList;
    };
    // 3. A repeat already applied this pass's data (or hid the copy).
    VLComponentBindings& own = component.bindings();
    if (own.isSkipUpdate) {
        own.isSkipUpdate = false;
        return;
    }
    // 4., 5.
    VL_LOG_DEBUG("Update binding data:%@, for component:%@", givenData, component.ref());
    auto templateComponent = component.templateComponent();
    if (!templateComponent) {
        VL_LOG_ERROR("No template fount for component:%@", std::string("(null)"));
        return;
    }
    static const VLComponentBindings kNoBindings;
    // The blocks are read from the template, while "own" carries this copy's row state. A template
    // without bindings falls back to an empty set, so the steps below need no null checks and
    // still reach the children.
    const VLComponentBindings& compiled =
        templateComponent->existingBindings() ? *templateComponent->existingBindings() : kNoBindings;

    // 6. Props. The map is made only when a component has props or is a virtual component root.
    Value data = givenData;
    Value componentData;
    for (const auto& [name, block] : compiled.kinds[kProps]) {
        Value value = block(data, nullptr);
        if (!value.isNil()) {
            if (!componentData.isDictionary()) {
                componentData = Value::dictionary();
            }
            componentData.asDictionary()->setObject(value, name);
        }
    }

    // 7. A virtual component root: its data from the data manager, or from the script side once per row.
    const Value attributes = component.attributes();
    if (!attributes["@isComponentRoot"].isNil()) {
        if (!componentData.isDictionary()) {
            componentData = Value::dictionary();
        }
        const std::string templateId = attributes["@templateId"].stringValue();
        auto dataManager = recycleList() ? recycleList()->dataManager() : nullptr;
        const auto path = VLRecycleListIndexPathFromValue(indexPath);
        const Value recorded =
            dataManager && path ? dataManager->virtualComponentDataWithIndexPath(*path, templateId) : Value();
        if (!recorded.isNil()) {
            // Recorded values win over props of the same name. The id, path and list are written
            // after the merge, so a record holding the same keys cannot override those of this
            // row.
            mergeInto(componentData, recorded);
            componentData.asDictionary()->setObject(own.virtualComponentId, "virtualComponentId");
            componentData.asDictionary()->setObject(indexPath, "indexPath");
            componentData.asDictionary()->setObject(listRef, "recycleListComponentRef");
            data = componentData;
        } else {
            // The id is drawn before the question is asked, because the script side receives it
            // and the answer is recorded under it.
            own.virtualComponentId = newVirtualComponentId(listRef.stringValue(), templateId);
            auto instance = component.vellInstance();
            const std::string instanceId = instance ? instance->instanceId() : std::string();
            // Without the page or the template id no answer can come: the question is not asked.
            if (!instanceId.empty() && !templateId.empty()) {
                if (auto answer = askCreateHook(instanceId, templateId, own.virtualComponentId, componentData)) {
                    componentData.asDictionary()->setObject(indexPath, "indexPath");
                    componentData.asDictionary()->setObject(listRef, "recycleListComponentRef");
                    // The answer is read as a list whose first item holds the data. An item that
                    // is no map adds nothing, but the row's path and list are already set by then.
                    const Value first = (*answer)[0];
                    if (first.isDictionary()) {
                        Value record = first.mutableCopy();
                        record.asDictionary()->setObject(indexPath, "indexPath");
                        if (dataManager) {
                            dataManager->updateVirtualComponentData(own.virtualComponentId, record.copy());
                        }
                        mergeInto(componentData, record);
                    }
                }
            }
            // Collected before the attach call, which reads the refs from virtualElementInfo. That
            // call is made even when the create question got no answer, and it passes no callback,
            // so no reply is awaited.
            _refsConventFromData(component, componentData);
            if (!instanceId.empty()) {
                if (auto bridge = VLSDKManager::bridgeMgr()) {
                    Value refs = own.virtualElementInfo["refs"];
                    const Value attach = Value::dictionary({{"virtualComponentId", own.virtualComponentId},
                                                            {"position", rowOf(indexPath)},
                                                            {"refs", refs.isNil() ? Value::dictionary() : refs}});
                    bridge->callComponentHook(instanceId, own.virtualComponentId, "lifecycle", "attach",
                                              Value::array({attach.deepImmutableCopy()}), nullptr);
                }
            }
            if (componentData.count() > 0) {
                data = componentData;
            }
        }
    }

    // 8.
    if (!phase.isNil()) {
        // The copy keeps the caller's map unchanged. The phase is set again because step 7 may
        // have replaced the data with a map that lacks it.
        data = data.isDictionary() ? data.mutableCopy() : Value::dictionary();
        data.asDictionary()->setObject(phase, "@phase");
    }

    // 9. "[[once]]": data the script side changed later is not applied.
    if (compiled.dataBindOnce && !data["@phase"].isNil() && recycleList()) {
        VL_LOG_INFO("interrupt update data: %@ because of v-once ", data);
        return;
    }

    // 10. "[[repeat]]" applies the data to its copies itself.
    if (!own.isRepeating && compiled.bindingRepeat) {
        const Value list = compiled.bindingRepeat(data, nullptr);
        _repeat(component, list, data);
        return;
    }

    // 11. "[[match]]": any present value shows, except a number or boolean whose truth value fails.
    if (compiled.bindingMatch) {
        const Value value = compiled.bindingMatch(data, nullptr);
        // So 0 and false hide the component, as does an absent value, while an empty string shows
        // it. Hiding returns before step 12, so the bound path stays at the last row that got that
        // far.
        const bool shown = value.isNumber() ? VLJSEvaluator::truthValue(value) : !value.isNil();
        component.setDisplayType(shown ? VLComponent::kDisplayShown : VLComponent::kDisplayNone);
        if (!shown) {
            return;
        }
    }

    // 12. Styles, attributes, event arguments: on the copy's first binding for this row every present
    // value, afterwards those that depend on the data.
    // A fresh copy has no row yet: its first binding needs no index path read.
    bool firstForRow = own.boundIndexPath.isNil();
    if (!firstForRow) {
        // A copy bound to row 3 and reused for row 8 sends its present values even where a block
        // reports no dependence on the data, since what it shows was set for the old row. A path
        // that cannot be read also counts as a new row.
        const auto previousPath = VLRecycleListIndexPathFromValue(own.boundIndexPath);
        const auto currentPath = VLRecycleListIndexPathFromValue(indexPath);
        firstForRow = !previousPath || !currentPath || *previousPath != *currentPath;
    }
    own.boundIndexPath = indexPath;
    std::vector<std::pair<std::string, Value>> changedEntries;
    for (int kind = kStyles; kind <= kEvents; ++kind) {
        if (compiled.kinds[kind].empty()) {
            continue;
        }
        // The names of one kind are distinct (they were the keys of one map): the changed values make
        // the receiver's immutable map directly, in the order of the compiled entries.
        changedEntries.clear();
        for (const auto& [name, block] : compiled.kinds[kind]) {
            bool needUpdate = false;
            Value value = block(data, &needUpdate);
            if ((needUpdate || firstForRow) && !value.isNil()) {
                changedEntries.emplace_back(name, std::move(value));
            }
        }
        if (changedEntries.empty() || !manager()) {
            continue;
        }
        const Value changed(platform::makeDictionary(std::move(changedEntries), false));
        changedEntries = {};
        manager()->startComponentTasks();
        // Styles and attributes reach the component through the manager by ref, so a copy must be
        // registered before it is bound. Event arguments go to the component directly.
        if (kind == kStyles) {
            manager()->updateStyles(changed, component.ref());
        } else if (kind == kAttributes) {
            manager()->updateAttributes(changed, component.ref());
        } else {
            component._addEventParams(changed);
        }
    }

    // 13. Children, except virtual components of another component's data.
    const Value componentDataId = lookupUsed ? lookup["componentDataId"] : Value();
    const VLComponent::SubcomponentList children = component.subcomponentList();
    for (const auto& child : *children) {
        const VLComponentBindings* childBindings = child->existingBindings();
        if (childBindings && !childBindings->virtualComponentId.empty() && !componentDataId.isNil() &&
            childBindings->virtualComponentId != componentDataId.stringValue()) {
            continue;
        }
        child->updateBindingData(data);
    }
}

void VLComponentDataBinding::_repeat(VLComponent& component, const Value& list, const Value& data) {
    // One map serves the whole list: the index and alias are overwritten on each turn, which is
    // why the target is handed a copy.
    Value itemData = data.isDictionary() ? data.mutableCopy() : Value::dictionary();
    auto self = component.shared_from_this();
    auto parent = component.supercomponent();
    const std::vector<std::shared_ptr<VLComponent>> siblings =
        parent ? parent->subcomponents() : std::vector<std::shared_ptr<VLComponent>>{self};
    size_t start = 0;
    while (start < siblings.size() && siblings[start] != self) {
        ++start;
    }
    auto templateComponent = component.templateComponent();
    const VLComponentBindings* compiled = templateComponent ? templateComponent->existingBindings() : nullptr;
    const std::string indexKey = compiled ? compiled->repeatIndexIdentify : std::string();
    const std::string aliasKey = compiled ? compiled->repeatLabelIdentify : std::string();
    auto manager = managerOf(component);

    // A value that is no list counts as empty, so the component and its later siblings of the same
    // template get hidden.
    const size_t count = list.isArray() ? list.count() : 0;
    for (size_t i = 0; i < count; ++i) {
        if (!indexKey.empty()) {
            itemData.asDictionary()->setObject(static_cast<int64_t>(i), indexKey);
        }
        if (!aliasKey.empty()) {
            itemData.asDictionary()->setObject(list[i], aliasKey);
        }
        std::shared_ptr<VLComponent> target;
        bool reused = false;
        // The siblings are a snapshot from before the insertions. For [A, R, R, B] with the
        // component at 1 and four items, items 0 and 1 reuse the two Rs. Item 2 meets B, whose
        // template differs, so a copy goes in at 3; item 3 is past the snapshot's end, so a copy
        // goes in at 4 and B ends at 5.
        if (start + i < siblings.size() && siblings[start + i]->templateComponent() == templateComponent) {
            target = siblings[start + i];
            target->setDisplayType(VLComponent::kDisplayShown);
            reused = true;
        } else if (templateComponent) {
            target = templateComponent->copyWithZone();
            if (manager) {
                registerCopy(*manager, target);
            }
        } else {
            break;
        }
        target->bindings().isRepeating = true;
        target->updateBindingData(itemData.copy());
        target->bindings().isRepeating = false;
        if (reused) {
            // The parent's pass over its children, under way, must not apply the parent's data to it.
            if (i > 0) {
                // Item 0 is the component whose update is running now; a mark on it would remain
                // and swallow its next update.
                target->bindings().isSkipUpdate = true;
            }
            continue;
        }
        if (manager) {
            manager->startComponentTasks();
        }
        // The component tree and render objects change here at once, while the view is inserted by
        // a posted task. The task holds both components weakly, so nothing is inserted if either
        // is gone by then.
        if (parent && parent->_insertSubcomponent(target, start + i)) {
            target->_linkOwnedRenderObjectToParent(*parent);
            if (manager) {
                std::weak_ptr<VLComponent> weakParent = parent;
                std::weak_ptr<VLComponent> weakTarget = target;
                const size_t index = start + i;
                manager->_addUITask([weakParent, weakTarget, index] {
                    auto strongParent = weakParent.lock();
                    auto strongTarget = weakTarget.lock();
                    if (strongParent && strongTarget) {
                        strongParent->insertSubview(strongTarget, index);
                    }
                });
            }
        } else {
            VL_LOG_ERROR("fail to insert copied component for data binding.");
        }
    }

    // Copies left from a longer list are hidden, not removed. The component itself is hidden by an empty
    // list but keeps no skip mark: its next update must apply.
    const std::vector<std::shared_ptr<VLComponent>> after =
        parent ? parent->subcomponents() : std::vector<std::shared_ptr<VLComponent>>{self};
    // The siblings were read again because insertions may have shifted them. With three copies at
    // positions 1 to 3 and a new list of one item, positions 2 and 3 are hidden.
    for (size_t j = start + count; j < after.size(); ++j) {
        const auto& child = after[j];
        if (child->templateComponent() != templateComponent) {
            continue;
        }
        // The mark keeps the parent's running pass from binding a hidden copy with the parent's
        // data.
        if (child != self) {
            child->bindings().isSkipUpdate = true;
        }
        child->setDisplayType(VLComponent::kDisplayNone);
    }
}

void VLComponentDataBinding::cellSlotEventHandle(VLComponent& component, const Value& data, bool isAttach) {
    _refsConventFromData(component, data);
    VLComponentBindings& own = component.bindings();
    // The refs were collected afresh just above. When neither the slot nor a component below it
    // has a "ref" attribute, there is nothing to report and no event is sent.
    if (own.virtualElementInfo.count() == 0) {
        return;
    }
    Value listRef = data["recycleListComponentRef"];
    Value indexPath = data["indexPath"];
    if (listRef.isNil()) {
        const Value lookup = lookupMapOf(data);
        listRef = lookup["recycleListComponentRef"];
        indexPath = lookup["indexPath"];
    }
    // The stored map is replaced, not edited: the row number is set on a mutable copy. This
    // happens before the page and bridge are checked, so the info is up to date even when no event
    // can be sent.
    Value info = own.virtualElementInfo.mutableCopy();
    info.asDictionary()->setObject(rowOf(indexPath), "position");
    own.virtualElementInfo = info.copy();
    auto instance = component.vellInstance();
    auto bridge = VLBridgeManagerInterface::shared();
    if (!instance || !bridge) {
        return;
    }
    bridge->fireEvent(instance->instanceId(), listRef.stringValue(), isAttach ? "_attach_slot" : "_detach_slot",
                      own.virtualElementInfo.deepImmutableCopy(), Value(), Value());
}

void VLComponentDataBinding::_refsConventFromData(VLComponent& component, const Value& data) {
    Value refs = Value::dictionary();
    // The component's own entry goes in before those of its descendants, so it comes first under a
    // shared name. Without refs the info becomes an empty map, which cellSlotEventHandle takes as
    // nothing to send.
    if (!component.attributes()["ref"].isNil()) {
        _componentInfoOfRef(component, refs, data);
    }
    _recursiveSlotComponent(component, refs, data);
    Value info = Value::dictionary();
    if (refs.count() > 0) {
        info.asDictionary()->setObject(refs.copy(), "refs");
    }
    component.bindings().virtualElementInfo = info.copy();
}

void VLComponentDataBinding::_recursiveSlotComponent(const VLComponent& component, Value& subInfo, const Value& data) {
    // Depth first: a child's descendants come before the child's own entry.
    const VLComponent::SubcomponentList children = component.subcomponentList();
    for (const auto& child : *children) {
        if (child->subcomponentCount() > 0) {
            _recursiveSlotComponent(*child, subInfo, data);
        }
        _componentInfoOfRef(*child, subInfo, data);
    }
}

void VLComponentDataBinding::_componentInfoOfRef(const VLComponent& component, Value& subInfo, const Value& data) {
    const Value attributes = component.attributes();
    const Value refName = attributes["ref"];
    if (refName.isNil() || !subInfo.isDictionary()) {
        return;
    }
    const Value entry = Value::dictionary({{"attrs", attributes},
                                           {"type", component.type()},
                                           {"ref", component.ref() + "@" + std::to_string(rowOf(indexPathOf(data)))},
                                           {"[[VirtualElement]]", "true"}});
    const std::string name = refName.stringValue();
    // Components sharing a ref name are gathered in one list instead of replacing each other. Two
    // components named "item", with refs "a" and "b" in row 3, give two entries under "item" whose
    // refs are "a@3" and "b@3".
    Value entries = subInfo[name];
    Value updated = entries.isArray() ? entries.mutableCopy() : Value::array();
    updated.asArray()->addObject(entry);
    subInfo.asDictionary()->setObject(updated.copy(), name);
}
