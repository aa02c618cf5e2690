/*
 * Maps case types to templates and makes sure the collection view can create a host cell for each
 * type. Templates and the view may arrive in either order: a template filed first is registered
 * once the view is set, and one filed later is registered at once. Copies for display are made
 * from the template filed for the type at that moment.
 */
#include "engine/components/recyclelist/VLRecycleListTemplateManager.h"

#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLReusableCollectionViewCell.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/ui/CollectionView.h"

#include <algorithm>

void VLRecycleListTemplateManager::setCollectionView(const std::shared_ptr<platform::CollectionView>& collectionView) {
    if (collectionView_.lock() == collectionView) {
        return;
    }
    collectionView_ = collectionView;
    const std::vector<std::string> types = filingOrder_;
    for (const auto& type : types) {
        // A type whose template has died is passed over, so no cell class is registered for it
        // here.
        if (templateWithType(type)) {
            _registerCellClassForReuseID(type);
        }
    }
}

void VLRecycleListTemplateManager::addTemplate(const std::shared_ptr<VLCellSlotComponent>& cellSlot) {
    if (!cellSlot) {
        return;
    }
    const std::string& type = cellSlot->templateCaseType();
    templateTypeMap_[type] = cellSlot;
    // A replaced type keeps its first place in the order: after filing A, B and then a new A,
    // topTemplate gives the new A.
    if (std::find(filingOrder_.begin(), filingOrder_.end(), type) == filingOrder_.end()) {
        filingOrder_.push_back(type);
    }
    if (collectionView_.lock()) {
        _registerCellClassForReuseID(type);
    }
}

void VLRecycleListTemplateManager::_registerCellClassForReuseID(const std::string& caseType) {
    auto view = collectionView_.lock();
    // One registration per type: a replaced template reuses the cells of its type.
    if (!view || registeredTemplates_.count(caseType) > 0) {
        return;
    }
    VL_LOG_DEBUG("register cell class for template id:%@", caseType);
    registeredTemplates_.insert(caseType);
    registrationOrder_.push_back(caseType);
    // The view calls this factory when it needs a new host cell; the slot to show in it comes
    // separately from dequeueCellSlotWithType.
    view->registerCell(caseType, [] { return std::make_shared<VLReusableCollectionViewCell>(); });
}

std::shared_ptr<VLCellSlotComponent> VLRecycleListTemplateManager::dequeueCellSlotWithType(const std::string& caseType,
                                                                                           const platform::IndexPath&) {
    // Each call makes a new copy, so binding a row to it leaves the template itself untouched.
    auto found = templateWithType(caseType);
    return found ? std::dynamic_pointer_cast<VLCellSlotComponent>(found->copyWithZone()) : nullptr;
}

std::shared_ptr<VLCellSlotComponent> VLRecycleListTemplateManager::templateWithType(const std::string& caseType) const {
    auto found = templateTypeMap_.find(caseType);
    // The entry of a dead template stays in the map but reads as none, just like a type never
    // filed.
    return found == templateTypeMap_.end() ? nullptr : found->second.lock();
}

std::shared_ptr<VLCellSlotComponent> VLRecycleListTemplateManager::topTemplate() const {
    for (const auto& type : filingOrder_) {
        if (auto found = templateWithType(type)) {
            return found;
        }
    }
    return nullptr;
}

bool VLRecycleListTemplateManager::isTemplateRegistered(const std::string& caseType) const {
    return registeredTemplates_.count(caseType) > 0;
}

std::string VLRecycleListTemplateManager::anyRegisteredTemplate() const {
    return registrationOrder_.empty() ? std::string() : registrationOrder_.front();
}
