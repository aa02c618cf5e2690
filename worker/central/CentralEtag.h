// The ETag step of the central GET. A GET of a URL whose last path element is "central.dat"
// carries the stored ETag as "If-None-Match"; a 304 then yields the cached document. The ETag of a
// 200 answer is only held as pending: the central configuration stores it once the bytes it
// belongs to were validated and cached (or matched the cache), so a rejected download can never
// pin the old cache behind a 304.
#pragma once

#include <functional>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/http/HttpClient.h"

namespace worker {

// True when the last element of the URL's path is exactly "central.dat".
bool isCentralFileUrl(const std::string& url);

// Member "central" of cacheDir/metadata/etag.dat; a missing or unreadable file is logged
// ("GET ETAG:") and gives the empty text.
std::string getCentralEtag(const std::string& cacheDir);

// Reads the answer of a central GET: 304 for a central file yields cacheDir/metadata/central.dat;
// 200 yields the body and, for a central file, holds its "ETag" header as pending for those
// bytes; any other answer is an error whose text is the status line.
Result<Bytes> setCentralEtag(const HttpResponse& answer, const std::string& cacheDir, bool isCentralFile);

// Stores the pending ETag under "central" in cacheDir/metadata/etag.dat (other members stay) when
// it was received with exactly these raw bytes; false when there was none for them.
bool commitCentralEtag(const std::string& cacheDir, const Bytes& raw);

// Removes the stored ETag (member "central"), so the next GET of the central file is
// unconditional; used when the bytes a GET yielded were rejected.
void forgetCentralEtag(const std::string& cacheDir);

// Gives the central GET (httpGet1) its ETag step: the ETag stored below the cache folder that
// cacheDir() names, and setCentralEtag on each answer. Replaces the step installed before.
void installCentralFetchStep(std::function<std::string()> cacheDir);

// The status line of an answer ("404 Not Found").
std::string statusLineOf(const HttpResponse& answer);

} // namespace worker
