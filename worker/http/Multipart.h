// A multipart/form-data body written part by part under one random boundary: text fields and files,
// the form the worker's uploads send.
#pragma once

#include <string>
#include <string_view>

namespace worker {

class MultipartForm {
public:
    // Draws a fresh boundary of 60 hex digits.
    MultipartForm();

    void addField(std::string_view name, std::string_view value);
    // A file part ("application/octet-stream") with its field and file names.
    void addFile(std::string_view fieldName, std::string_view fileName, std::string_view content);
    // Closes the form and returns the whole body; nothing may be added afterwards.
    std::string finish();
    // "multipart/form-data; boundary=" and the boundary.
    std::string contentType() const;

private:
    void open(const std::string& disposition, bool file);

    std::string boundary_;
    std::string body_;
};

} // namespace worker
