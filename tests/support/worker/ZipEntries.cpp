/*
 * Opens the archive through libzip straight from the caller's memory and copies each entry out,
 * reporting problems as test failures.
 */
#include "tests/support/worker/ZipEntries.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace zevtest {

std::vector<ZipEntry> zipEntries(std::string_view archive) {
    std::vector<ZipEntry> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with the caller, so the view must stay valid until the archive is
    // discarded.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
    if (zip == nullptr) {
        // Opening takes over the source only when it succeeds, so a failed open leaves it to be
        // freed here.
        zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry entry{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_DEFLATE};
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr) << st.name;
        if (f != nullptr) {
            EXPECT_EQ(zip_fread(f, entry.bytes.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
            zip_fclose(f);
        }
        out.push_back(std::move(entry));
    }
    // Closes without writing anything back and frees the source too.
    zip_discard(zip);
    zip_error_fini(&error);
    return out;
}

} // namespace zevtest
