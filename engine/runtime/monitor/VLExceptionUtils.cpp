/*
 * Turns an error raised for a page into one report, filters repeats and delivers it. The first
 * commitCriticalExceptionRT logs and copies its input on the calling thread, then moves to the
 * component thread, where it checks the history, adds the page's details and builds the record.
 * The second overload delivers a finished record and can be called directly, in which case no
 * history check applies. The history is shared by all pages and has no lock, so every access has
 * to stay on the component thread.
 */
#include "engine/runtime/monitor/VLExceptionUtils.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Immortal.h"

#include <map>
#include <set>

namespace {

// Serves both as the history key and as the id in the report, so all reports with a blank id share
// one set of seen messages.
constexpr const char* kDefaultInstanceKey = "InstanceIdDefalut";
// An id that starts with this and has no live page is reported as its own bundle URL.
constexpr const char* kExceptionKeyPrefix = "VL_KEY_EXCEPTION";

// Instance key to the messages already reported for it. Touched only on the component thread.
std::map<std::string, std::set<std::string>>& history() {
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static platform::Immortal<std::map<std::string, std::set<std::string>>> instance;
    return instance.get();
}

// Bytes of the UTF-8 sequence that starts with `lead`, and the UTF-16 units it becomes. A byte that
// starts no sequence counts as one unit, as the replacement character it becomes.
std::pair<size_t, size_t> sequence(unsigned char lead) {
    if (lead < 0x80) {
        return {1, 1};
    }
    // These lead bytes start characters above U+FFFF, which UTF-16 stores as a surrogate pair,
    // hence two units.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, 1};
    }
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms, which are not valid
    // UTF-8.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 1};
    }
    return {1, 1};
}

// Fills `extra` and `bundleUrl` from a live page. The order of writes decides who wins: container
// entries replace the caller's entries of the same key, and the engine's own entries, written
// later, replace both.
void enrich(const std::shared_ptr<VLSDKInstance>& instance, const std::shared_ptr<platform::Dictionary>& extra,
            std::string& bundleUrl) {
    std::string pageName = instance->pageName();
    if (!pageName.empty()) {
        bundleUrl = pageName;
    } else if (auto url = instance->scriptURL()) {
        bundleUrl = url->absoluteString();
    }
    // Reached with neither a name nor a URL, and also when the URL's text is empty.
    if (bundleUrl.empty()) {
        bundleUrl = "instanceUnSetPageNameOrUrl";
    }
    if (auto container = instance->containerInfo().asDictionary()) {
        for (const auto& [key, value] : container->allEntries()) {
            extra->setObject(value, key);
        }
    }
    if (instance->viewController()) {
        auto name = instance->viewControllerClassName();
        extra->setObject(platform::Value(name && !name->empty() ? *name : std::string("unKnowVCName")),
                         "vlContainerName");
    }
    extra->setObject(platform::Value(VLExceptionUtils::convertInstanceStageToStr(instance)), "vlStageList");
    extra->setObject(platform::Value(pageName.empty() ? std::string("unKnowPageNameCaseUnSet") : pageName),
                     "vlBundlePageName");
    // A missing or empty template is reported as "has recycle"; otherwise its start is sent, which
    // bounds the size of the report.
    auto bundle = instance->bundleTemplate();
    extra->setObject(platform::Value(bundle && !bundle->empty() ? VLExceptionUtils::prefixOfUTF16Units(
                                                                      *bundle, VLExceptionUtils::kTemplateLength)
                                                                : std::string("has recycle")),
                     "vlTemplateOfBundle");
    auto apm = instance->apmInstance();
    if (!apm) {
        return;
    }
    extra->setObject(platform::Value(apm->templateInfo()), "templateInfo");
    std::string airTag = apm->airInfo();
    // Left out when empty, so an entry of that name from the caller or the container stays as it
    // was.
    if (!airTag.empty()) {
        extra->setObject(platform::Value(airTag), "vlAirTag");
    }
    platform::Value stages = apm->stageDic();
    platform::Value since = stages[KEY_PAGE_STAGES_DOWN_BUNDLE_START];
    if (since.isNil()) {
        since = stages[KEY_PAGE_STAGES_RENDER_ORGIGIN];
    }
    // With neither stage recorded there is nothing to measure from, and the entry is omitted
    // rather than sent as zero.
    if (!since.isNil()) {
        extra->setObject(platform::Value(VLUtility::getUnixFixTimeMillis() - since.integerValue()), "vlUseTime");
    }
}

} // namespace

// Walks the text one character at a time and stops before the one that would exceed the limit.
// With a limit of 2, a letter followed by a four-byte character gives the letter alone, as 1 + 2
// is above 2.
std::string VLExceptionUtils::prefixOfUTF16Units(const std::string& text, size_t units) {
    size_t bytes = 0;
    size_t counted = 0;
    while (bytes < text.size()) {
        auto [length, width] = sequence(static_cast<unsigned char>(text[bytes]));
        if (counted + width > units) {
            break;
        }
        counted += width;
        // A sequence cut off at the end of the text may claim more bytes than remain; the minimum
        // keeps the position within the text.
        bytes += std::min(length, text.size() - bytes);
    }
    return text.substr(0, bytes);
}

void VLExceptionUtils::commitCriticalExceptionRT(const std::string& instanceId, const std::string& errCode,
                                                 const std::string& function, const std::string& exception,
                                                 const platform::Value& extParams) {
    VL_LOG_ERROR("Vell exception errCode: %@ function: %@ message: %@", errCode, function, exception);
    // The entries are copied into a new dictionary, so the page details added later do not end up
    // in the caller's.
    platform::Value extra = platform::Value::dictionary();
    if (auto given = extParams.asDictionary()) {
        for (const auto& [key, value] : given->allEntries()) {
            extra.asDictionary()->setObject(value, key);
        }
    }
    VLPerformBlockOnComponentThread([instanceId, errCode, function, exception, extra] {
        bool blank = VLUtility::isBlankString(platform::Value(instanceId));
        std::string key = blank ? std::string(kDefaultInstanceKey) : instanceId;
        auto instance = blank ? nullptr : VLSDKManager::instanceForID(instanceId);

        // The error code and function are not part of the comparison: two errors of a page whose
        // messages share this prefix count as one, and the second is dropped.
        std::string message = prefixOfUTF16Units(exception, kHistoryMessageLength);
        // insert answers false in `second` when the message is already there; a page's first
        // message creates its set.
        if (!history()[key].insert(message).second) {
            return;
        }

        std::string bundleUrl;
        auto entries = extra.asDictionary();
        if (instance) {
            enrich(instance, entries, bundleUrl);
        } else {
            bundleUrl = key.rfind(kExceptionKeyPrefix, 0) == 0 ? key : std::string("BundleUrlDefault");
        }
        // The record carries the full message; the shortened one serves the history alone.
        auto record =
            std::make_shared<VLJSExceptionInfo>(key, bundleUrl, errCode, function, exception, extra.mutableCopy());
        commitCriticalExceptionRT(record);
    });
}

void VLExceptionUtils::commitCriticalExceptionRT(const std::shared_ptr<VLJSExceptionInfo>& exception) {
    if (!exception) {
        return;
    }
    VLPerformBlockOnComponentThread([exception] {
        // The handler is looked up at delivery, and the analyzer centre gets the record whether or
        // not a handler took it.
        auto handler = VLHandlerFactory::handlerForProtocol<VLJSExceptionProtocol>();
        if (handler && handler->answers(VLJSExceptionProtocol::Operation::OnJSException)) {
            handler->onJSException(exception);
        }
        if (VLAnalyzerCenter::isOpen()) {
            VLAnalyzerCenter::transErrorInfo(exception);
        }
    });
}

// Afterwards a message already seen for this id is reported once more.
void VLExceptionUtils::removeExceptionHistory(const std::string& instanceId) {
    VLPerformBlockOnComponentThread([instanceId] { history().erase(instanceId); });
}

std::string VLExceptionUtils::convertInstanceStageToStr(const std::shared_ptr<VLSDKInstance>& instance) {
    if (!instance || !instance->apmInstance() || !instance->apmInstance()->isOpenApm()) {
        return "";
    }
    auto stages = instance->apmInstance()->stageDic().asDictionary();
    if (!stages || stages->count() == 0) {
        return "emptyStageRecord";
    }
    std::string text;
    // Entries follow each other with no separator but the arrow, as in "-> vlRecordStart:1000->
    // vlDestroy:2000".
    for (const auto& [key, value] : stages->allEntries()) {
        text += "-> " + key + ":" + value.stringValue();
    }
    return text;
}

void VLExceptionUtils::resetForTesting() {
    VLPerformBlockSyncOnComponentThread([] { history().clear(); });
}
