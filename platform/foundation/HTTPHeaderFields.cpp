/*
 * Keeps header fields in a plain vector searched from the front, with at most one entry for a name
 * in any case. The constructor and add join repeated names into one entry, while set replaces or
 * erases it; both rely on sameName for the match.
 */
#include "platform/foundation/HTTPHeaderFields.h"

#include <algorithm>

namespace platform {

bool HTTPHeaderFields::sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only ASCII letters are folded, independent of the locale: 'A' (65) becomes 'a'
               // (97).
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

HTTPHeaderFields::HTTPHeaderFields(const std::vector<Field>& fields) {
    for (const auto& [name, value] : fields) {
        add(name, value);
    }
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    for (const auto& field : fields_) {
        if (sameName(field.first, name)) {
            return field.second;
        }
    }
    return std::nullopt;
}

void HTTPHeaderFields::set(std::string_view name, std::optional<std::string> value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
    if (!value) {
        // Removing a field that is not there does nothing.
        if (it != fields_.end()) {
            fields_.erase(it);
        }
        return;
    }
    if (it != fields_.end()) {
        it->second = std::move(*value);
    } else {
        fields_.emplace_back(std::string(name), std::move(*value));
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
    if (it != fields_.end()) {
        // Adding "b" to a field that holds "a" gives "a, b"; the entry keeps its place and first
        // spelling.
        it->second += ", ";
        it->second += value;
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
}

} // namespace platform
