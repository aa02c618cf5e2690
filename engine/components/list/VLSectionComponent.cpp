/*
 * Copies section records and turns them into text, with one template laying out both the rows of a
 * section and the sections of a whole model.
 */
#include "engine/components/list/VLSectionComponent.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"

std::shared_ptr<VLSectionComponent> VLSectionComponent::copy() const {
    auto record = std::make_shared<VLSectionComponent>();
    record->header = header;
    record->rows = rows;
    return record;
}

namespace {

// One member a line, indented, inside parentheses, as the platform prints its arrays.
template <typename T> std::string arrayText(const std::vector<std::shared_ptr<T>>& members) {
    std::string text = "(\n";
    for (size_t i = 0; i < members.size(); ++i) {
        // Only the first line of a member is indented here, so the rows of a section printed
        // inside a model stay at four spaces, not eight.
        text += "    " + members[i]->description() + (i + 1 < members.size() ? ",\n" : "\n");
    }
    return text + ")";
}

} // namespace

std::string VLSectionComponent::description() const {
    return (header ? header->description() : std::string("(null)")) + "\n" + arrayText(rows);
}

std::string
VLSectionComponent::descriptionOfSections(const std::vector<std::shared_ptr<VLSectionComponent>>& sections) {
    return arrayText(sections);
}
