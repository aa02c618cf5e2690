// VLUtility: icon fonts fetched by URL and kept in the caches folder.

#include "engine/runtime/utility/VLUtility.h"

#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/FileManager.h"

namespace {

// Errors made here share one domain and code; only the key and the text in the user info tell them
// apart.
platform::Error fontError(const char* key, const std::string& text) {
    return platform::Error("VLErrorDomain", -1, platform::Value::dictionary({{key, platform::Value(text)}}));
}

} // namespace

// A file URL is answered before this method returns; any other URL is answered from the loader's
// callbacks. The completion may be empty, so it is tested before each call.
void VLUtility::getIconfont(const platform::URL& url, IconfontCompletion completion) {
    if (url.isFileURL()) {
        platform::Error error;
        if (!isFileExist(url.path())) {
            error = fontError("errMsg", "local font " + url.absoluteString() + " is't exist");
        }
        if (completion) {
            // The URL is passed on even when the file does not exist, so for local fonts the
            // caller must look at the error rather than at the URL.
            completion(url, error);
        }
        return;
    }
    auto request =
        VLResourceRequest::requestWithURL(url, 3, "", platform::URLRequest::CachePolicy::UseProtocolCachePolicy);
    request->setUserAgent(userAgent());
    auto loader = VLResourceLoader::make(request);
    const std::string urlText = url.absoluteString();
    loader->setOnFinished(
        [completion, urlText](const VLResourceLoader::Response& response, const VLResourceLoader::Data& data) {
            // Only status 200 counts as a font; a 404, for example, is reported as an error and
            // nothing is written.
            if (!response || response->statusCode() != 200) {
                if (completion) {
                    completion(std::nullopt, fontError("ErrorMsg", "can not load the font url " + urlText + " "));
                }
                return;
            }
            const std::string folder = cacheDirectory() + "/vldownload";
            platform::Error folderError;
            if (!platform::FileManager::fileExists(folder)) {
                folderError = platform::FileManager::createDirectory(folder);
            }
            // The file name is derived from the URL text, so fetching the same URL again replaces
            // the same file.
            const std::string path = folder + "/" + md5(urlText).value_or("");
            std::string_view bytes =
                data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size()) : std::string_view();
            // writeAtomically answers a failure, hence the negation.
            const bool written = !platform::FileManager::writeAtomically(path, bytes);
            if (completion) {
                completion(written ? std::optional<platform::URL>(platform::URL::fileURL(path)) : std::nullopt,
                           folderError);
            }
        });
    loader->setOnFailed([completion](const platform::Error& error) {
        if (completion) {
            completion(std::nullopt, error);
        }
    });
    loader->start();
}
