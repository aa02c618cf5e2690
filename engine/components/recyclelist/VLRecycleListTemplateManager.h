#pragma once
// The templates of one recycle list by case type (held weakly: an entry goes with its template) and the
// reuse identifiers registered with the list's collection view, one per case type. Main thread.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {
class CollectionView;
class IndexPath;
} // namespace platform
class VLCellSlotComponent;

class VLRecycleListTemplateManager {
public:
    // Registers every type filed so far, unless it is the view held already.
    void setCollectionView(const std::shared_ptr<platform::CollectionView>& collectionView);
    std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_.lock(); }
    // Files the slot under its case type (replacing one filed there) and registers the type when a view
    // is held.
    void addTemplate(const std::shared_ptr<VLCellSlotComponent>& cellSlot);
    void _registerCellClassForReuseID(const std::string& caseType);
    // A deep copy of the type's template; none without one.
    std::shared_ptr<VLCellSlotComponent> dequeueCellSlotWithType(const std::string& caseType,
                                                                 const platform::IndexPath& indexPath);
    std::shared_ptr<VLCellSlotComponent> templateWithType(const std::string& caseType) const;
    // The earliest-filed template still alive, or none.
    std::shared_ptr<VLCellSlotComponent> topTemplate() const;
    bool isTemplateRegistered(const std::string& caseType) const;
    // The earliest registered type, or none (empty).
    std::string anyRegisteredTemplate() const;

private:
    std::set<std::string> registeredTemplates_;
    std::vector<std::string> registrationOrder_;
    std::map<std::string, std::weak_ptr<VLCellSlotComponent>> templateTypeMap_;
    std::vector<std::string> filingOrder_;
    std::weak_ptr<platform::CollectionView> collectionView_;
};
