#pragma once
// One section of a list's model: its header (none for a first section opened by a cell) and its cells in
// row order. A copy is a new record with the same header and a new row array of the same cells:
// components are shared, never copied. A record belongs to the one thread whose model holds it.

#include <memory>
#include <string>
#include <vector>

class VLCellComponent;
class VLHeaderComponent;

class VLSectionComponent {
public:
    std::shared_ptr<VLSectionComponent> copy() const;
    // The header's description, a line break and the rows' ("(null)" and "(\n)" for none).
    std::string description() const;
    // A model as the platform prints an array of records: one record a line, indented, in parentheses.
    static std::string descriptionOfSections(const std::vector<std::shared_ptr<VLSectionComponent>>& sections);

    std::shared_ptr<VLHeaderComponent> header;
    std::vector<std::shared_ptr<VLCellComponent>> rows;
};
