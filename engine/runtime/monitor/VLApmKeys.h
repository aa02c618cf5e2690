/*
 * Gives the engine's performance recording one shared set of string constants and holds no logic
 * of its own. Texts of this kind name the stages, properties and statistics of a page's record,
 * and the exception reporter looks two of the stages up again to work out a duration. Writer and
 * reader meet by the text alone, so a text changed on one side still compiles and the lookup just
 * finds nothing. Being inline constexpr, the constants can be defined in a header that many
 * sources include without clashing at link time.
 */
#pragma once
// The key vocabulary of the APM record: stage, property and statistic names as hosts and analyzers
// receive them. The texts are part of what a host's APM pipeline reads, so they stay exactly as they are,
// misspelt constant names included.

// Stages (Unix milliseconds).
inline constexpr const char* KEY_PAGE_STAGES_START = "vlRecordStart";
inline constexpr const char* KEY_PAGE_STAGES_CONTAINER_READY = "vlContainerReady";
// Preferred starting point of "vlUseTime" in exception reports: with this stage at 1000 and the
// report made at 3500, the entry is 2500.
inline constexpr const char* KEY_PAGE_STAGES_DOWN_BUNDLE_START = "vlStartDownLoadBundle";
inline constexpr const char* KEY_PAGE_STAGES_DOWN_BUNDLE_END = "vlEndDownLoadBundle";
inline constexpr const char* KEY_PAGE_STAGES_DOWN_JS_START = "vlStartDownLoadJS";
inline constexpr const char* KEY_PAGE_STAGES_DOWN_JS_END = "vlEndDownLoadJS";
inline constexpr const char* KEY_PAGE_STAGES_CUSTOM_PREPROCESS_START = "vlCustomPreprocessStart";
inline constexpr const char* KEY_PAGE_STAGES_CUSTOM_PREPROCESS_END = "vlCustomPreprocessEnd";
// Exception reports measure from this stage when the page has no "vlStartDownLoadBundle", as for a
// page that recorded no bundle download.
inline constexpr const char* KEY_PAGE_STAGES_RENDER_ORGIGIN = "vlRenderTimeOrigin";
inline constexpr const char* KEY_PAGE_STAGES_LOAD_BUNDLE_START = "vlStartLoadBundle";
inline constexpr const char* KEY_PAGE_STAGES_LOAD_BUNDLE_END = "vlEndLoadBundle";
inline constexpr const char* KEY_PAGE_STAGES_EXECUTE_BUNDLE_END = "vlEndExecuteBundle";
inline constexpr const char* KEY_PAGE_STAGES_EXECUTE_JSON_START = "vlStartExecuteJson";
inline constexpr const char* KEY_PAGE_STAGES_EXECUTE_JSON_END = "vlEndExecuteJson";
inline constexpr const char* KEY_PAGE_STAGES_CREATE_FINISH = "vlJSBundleCreateFinish";
inline constexpr const char* KEY_PAGE_STAGES_FSRENDER = "vlFsRender";
// A separate key from "vlFsRender", so a page can hold both times and neither replaces the other.
inline constexpr const char* KEY_PAGE_STAGES_NEW_FSRENDER = "vlNewFsRender";
inline constexpr const char* KEY_PAGE_STAGES_INTERACTION = "vlInteraction";
// Differs from "vlInteraction" by its suffix alone; the two are separate entries of the stage map
// and must not be swapped.
inline constexpr const char* KEY_PAGE_STAGES_INTERACTION_TM = "vlInteractionTimeStamp";
// Recorded while the record is being ended, under a lock already held, which is why that lock is
// recursive.
inline constexpr const char* KEY_PAGE_STAGES_DESTROY = "vlDestroy";
inline constexpr const char* KEY_PAGE_STAGES_CREATE_INSTANCE_START = "vlCreateInstanceStart";
inline constexpr const char* KEY_PAGE_STAGES_CREATE_INSTANCE_END = "vlCreateInstanceEnd";
// These two are fixed names spelt "vlFerrul". The stages taken from the render plug-in's engine
// timeline start with "vlFrl" and are put together from the entry names, so they have no constants
// here.
inline constexpr const char* KEY_PAGE_FERRUL_ENGINE_INIT_START = "vlFerrulEngineInitStart";
inline constexpr const char* KEY_PAGE_FERRUL_ENGINE_INIT_END = "vlFerrulEngineInitEnd";
inline constexpr const char* KEY_PAGE_STAGES_FIRST_INTERACTION_VIEW = "vlFirstInteractionView";

// Properties (texts).
inline constexpr const char* KEY_PROPERTIES_ERROR_CODE = "vlErrorCode";
inline constexpr const char* KEY_PAGE_PROPERTIES_BIZ_ID = "vlBizID";
inline constexpr const char* KEY_PAGE_PROPERTIES_BUBDLE_URL = "vlBundleUrl";
inline constexpr const char* KEY_PAGE_PROPERTIES_JSLIB_VERSION = "vlJSLibVersion";
inline constexpr const char* KEY_PAGE_PROPERTIES_VELL_VERSION = "vlSDKVersion";
inline constexpr const char* KEY_PAGE_PROPERTIES_REQUEST_TYPE = "vlRequestType";
// The same text names the response header entry, the property and an entry of exception reports.
// The exception reporter writes it as a literal, so a change here would not reach it.
inline constexpr const char* KEY_PAGE_PROPERTIES_AIR_TAG = "vlAirTag";
inline constexpr const char* KEY_PAGE_PROPERTIES_JS_FM_INIT = "vlJsFrameworkInit";
inline constexpr const char* KEY_PAGE_PROPERTIES_BUNDLE_TYPE = "vlBundleType";
// Exception reports use this text too, as a literal, for the class name of the page's view
// controller.
inline constexpr const char* KEY_PAGE_PROPERTIES_CONTAINER_NAME = "vlContainerName";
inline constexpr const char* KEY_PAGE_PROPERTIES_INSTANCE_TYPE = "vlInstanceType";
inline constexpr const char* KEY_PAGE_PROPERTIES_PARENT_PAGE = "vlParentPage";
inline constexpr const char* KEY_PAGE_PROPERTIES_RENDER_TYPE = "vlRenderType";
inline constexpr const char* KEY_PAGE_PROPERTIES_UIKIT_TYPE = "vlUIKitType";
// The page cache in front of the bundle server names how it answered (hit, miss, stale...) in this
// response header; the record keeps it as a property.
inline constexpr const char* HEADER_PAGE_CACHE_INFO = "X-Cache-Info";
// Unlike "vlAirTag" and "vlRequestType", this property is not named like the header entry it comes
// from, so reading and storing need two constants.
inline constexpr const char* KEY_PAGE_PROPERTIES_CACHE_INFO = "vlCacheInfo";
// A value, not a key. It is the text "0" rather than a number, in line with the other properties.
inline constexpr const char* VALUE_ERROR_CODE_DEFAULT = "0";

// Statistics (numbers).
inline constexpr const char* KEY_PAGE_STATS_BUNDLE_SIZE = "vlBundleSize";
// Statistics travel as doubles, and how one grows depends on the call used: with 5 stored, a 3
// makes 8 through updateDiffStats but leaves 5 through updateMaxStats.
inline constexpr const char* KEY_PAGE_STATS_FS_CALL_JS_TIME = "vlFSCallJsTotalTime";
inline constexpr const char* KEY_PAGE_STATS_FS_CALL_JS_NUM = "vlFSCallJsTotalNum";
// The text does not follow the constant's name here, so search for both when tracing this
// statistic through a host's reports.
inline constexpr const char* KEY_PAGE_STATS_EXECUTE_JS_TIME = "vlExecJsCallBack";
inline constexpr const char* KEY_PAGE_STATS_CREATE_COMPONENT_TIME = "vlComponentCost";
inline constexpr const char* KEY_PAGE_STATS_CREATE_VIEW_TIME = "vlViewCost";
inline constexpr const char* KEY_PAGE_STATS_LAYOUT_TIME = "vlLayoutTime";
inline constexpr const char* KEY_PAGE_STATS_FS_TIMER_NUM = "vlFSTimerCount";
inline constexpr const char* KEY_PAGE_STATS_FS_CALL_NATIVE_TIME = "vlFSCallNativeTotalTime";
inline constexpr const char* KEY_PAGE_STATS_FS_CALL_NATIVE_NUM = "vlFSCallNativeTotalNum";
inline constexpr const char* KEY_PAGE_STATS_FS_CALL_EVENT_NUM = "vlFSCallEventTotalNum";
inline constexpr const char* KEY_PAGE_STATS_FS_REQUEST_NUM = "vlFSRequestNum";
inline constexpr const char* KEY_PAGE_STATS_SCROLLER_NUM = "vlScrollerCount";
inline constexpr const char* KEY_PAGE_STATS_CELL_EXCEED_NUM = "vlCellExceedNum";
inline constexpr const char* KEY_PAGE_STATS_CELL_UN_RE_USE_NUM = "vlCellUnReUseCount";
inline constexpr const char* KEY_PAGE_STATS_CELL_DATA_UN_RECYCLE_NUM = "vlCellDataUnRecycleCount";
inline constexpr const char* KEY_PAGE_STATS_EMBED_COUNT = "vlEmbedCount";
inline constexpr const char* KEY_PAGE_STATS_LARGE_IMG_COUNT = "vlLargeImgMaxCount";
inline constexpr const char* KEY_PAGE_STATS_MAX_DEEP_VIEW = "vlMaxDeepViewLayer";
inline constexpr const char* KEY_PAGE_STATS_MAX_DEEP_DOM = "vlMaxDeepVDomLayer";
inline constexpr const char* KEY_PAGE_STATS_MAX_COMPONENT_NUM = "vlMaxComponentCount";
inline constexpr const char* KEY_PAGE_STATS_WRONG_IMG_SIZE_COUNT = "vlWrongImgSizeCount";
inline constexpr const char* KEY_PAGE_STATS_IMG_UN_RECYCLE_NUM = "vlImgUnRecycleCount";
inline constexpr const char* KEY_PAGE_STATS_I_SCREEN_VIEW_COUNT = "vlInteractionScreenViewCount";
inline constexpr const char* KEY_PAGE_STATS_I_ALL_VIEW_COUNT = "vlInteractionAllViewCount";
inline constexpr const char* KEY_PAGE_STATS_I_COMPONENT_CREATE_COUNT = "vlInteractionComponentCreateCount";
// This name and the next lack the STATS part of their neighbours but belong to the statistics all
// the same.
inline constexpr const char* KEY_PAGE_ANIM_BACK_NUM = "vlAnimationInBackCount";
inline constexpr const char* KEY_PAGE_TIMER_BACK_NUM = "vlTimerInBackCount";
// Also the name of the response header entry that the value is read from, so the text has to match
// what the server sends.
inline constexpr const char* KEY_PAGE_STATS_ACTUAL_DOWNLOAD_TIME = "vlActualNetworkTime";
inline constexpr const char* KEY_PAGE_STATS_IMG_LOAD_NUM = "vlImgLoadCount";
inline constexpr const char* KEY_PAGE_STATS_IMG_LOAD_SUCCESS_NUM = "vlImgLoadSuccessCount";
inline constexpr const char* KEY_PAGE_STATS_IMG_LOAD_FAIL_NUM = "vlImgLoadFailCount";
inline constexpr const char* KEY_PAGE_STATS_NET_NUM = "vlNetworkRequestCount";
inline constexpr const char* KEY_PAGE_STATS_NET_SUCCESS_NUM = "vlNetworkRequestSuccessCount";
inline constexpr const char* KEY_PAGE_STATS_NET_FAIL_NUM = "vlNetworkRequestFailCount";
inline constexpr const char* KEY_PAGE_STATS_BODY_RATIO = "vlBodyRatio";
