#pragma once
// HTTP header fields in the order they were set, looked up without regard to the case of the name. A
// field set again keeps its first spelling and takes the new value; added values join with ", ".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaderFields() = default;
    // Fields with the same name (in any case) are joined with ", " in their order.
    explicit HTTPHeaderFields(const std::vector<Field>& fields);

    std::optional<std::string> value(std::string_view name) const;
    // Sets the field's value; none removes the field.
    void set(std::string_view name, std::optional<std::string> value);
    // Appends a value to the field (", " between values), or adds the field.
    void add(std::string_view name, std::string_view value);
    const std::vector<Field>& all() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static bool sameName(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

} // namespace platform
