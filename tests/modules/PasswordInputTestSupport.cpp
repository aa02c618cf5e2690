/*
 * Builds and tears down two environments for password-input tests, one that runs a Vue page on the
 * engine and one that feeds element dictionaries straight to the core. Both start from a shared
 * base that pins the device, injects an envelope key and digest salt, and opens a window for
 * synthetic touches. In the page environment a test's request goes out as a "_root" event, the
 * script acts on it, and results come back through the probe module into one process-wide note
 * list that the test polls. Installation order matters throughout, and teardown lets queued work
 * run before the objects it uses are released. The envelope and digest helpers recompute
 * independently what the field should have produced.
 */
#include "tests/modules/PasswordInputTestSupport.h"

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/startup/ZEVEngine.h"
#include "core/startup/ZEVRegistrationList.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "modules/VellModules.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/URL.h"
#include "platform/testing/DeviceScript.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardService.h"
#include "security/field/SecureFieldLog.h"
#include "security/field/SecureKeyboards.h"
#include "security/field/internal/FieldTesting.h"
#include "security/field/iphoneNumberOther.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

#include <cstring>
#include <mutex>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

namespace pwdtest {

using platform::Value;

namespace {

// ---- The test's envelope key ----

struct PKeyFree {
    // Lets unique_ptr release the key through OpenSSL, since an EVP_PKEY is reference counted and
    // must not be deleted directly.
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The two halves of the round trip: the field is given modulusHex to encrypt with, while key keeps
// the private part that openEnvelope decrypts with. They must come from the same generated pair.
struct EnvelopeKey {
    std::unique_ptr<EVP_PKEY, PKeyFree> key;
    std::string modulusHex;
};

// Made once per test process: RSA keys take a while to find.
const EnvelopeKey& envelopeKey() {
    // The lambda runs on the first call only, and the language makes concurrent first callers wait
    // for it. SetUp and openEnvelope therefore work with the same pair for the life of the
    // process.
    static const EnvelopeKey made = [] {
        EnvelopeKey k;
        k.key.reset(EVP_RSA_gen(1024));
        // Starting from null makes EVP_PKEY_get_bn_param allocate the number, which is then ours
        // to free.
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(k.key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
        // BN_bn2hex returns upper-case digits in a buffer owned by OpenSSL's allocator, so the
        // text is copied into the string before OPENSSL_free releases it.
        char* hex = BN_bn2hex(n);
        k.modulusHex = hex;
        for (char& c : k.modulusHex) {
            // std::tolower is undefined for negative values, hence the step through unsigned char.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        OPENSSL_free(hex);
        BN_free(n);
        return k;
    }();
    return made;
}

// Parses exactly eight ASCII digits, so "00000140" gives 140, and returns -1 at the first byte
// that is not a digit. There is no terminator to stop at: the caller must have checked that eight
// bytes are there. The largest result, 99999999, fits a 32-bit long.
long digits8(const unsigned char* p) {
    long value = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return -1;
        }
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// ---- The probe module the page reports through ----

std::mutex gNotesMutex;
// Shared by the probe module and the fixtures, and touched only under gNotesMutex. It outlives a
// single test, which is why the page fixture's SetUp clears it.
std::vector<Note> gNotes;

// The channel from page script to test: the script requires it as "probe" and calls note with a
// name and a text, and the order of arrival is kept.
class PasswordProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note::", &PasswordProbeModule::note); }
    int note(std::string name, std::string text) {
        // Covers the append, because the test may be copying or clearing the list while the script
        // reports.
        std::lock_guard lock(gNotesMutex);
        gNotes.emplace_back(std::move(name), std::move(text));
        return 0;
    }
};

// The page: one password-input per entry of `elements` ({attrs, style}), in a column. "_root" events
// drive it: "call" {index, method, args, answer} runs a component method, with a callback last when
// `answer` is set; "set" {index, attrs} changes an element's attributes through the page's state.
constexpr const char* kPageTemplate = R"(const { createApp, h, reactive } = Vue;
const probe = requireModule('probe');
const state = reactive({ elements: ELEMENTS });
const fields = [];
onPageEvent('call', (e) => {
  const node = fields[e.index];
  const args = Array.isArray(e.args) ? e.args.slice() : [];
  if (e.answer) {
    args.push((r) => probe.note(e.method, typeof r === 'string' ? r : JSON.stringify(r)));
  }
  node[e.method].apply(node, args);
});
onPageEvent('set', (e) => { Object.assign(state.elements[e.index].attrs, e.attrs); });
createApp({
  render: () => h('div', { style: { width: 750 } }, state.elements.map((element, i) => h('password-input',
    Object.assign({
      ref: (el) => { fields[i] = el; },
      style: element.style,
      onOnTextChange: (e) => probe.note('onTextChange' + i, String(e.textlength)),
      onClose: () => probe.note('close' + i, ''),
      onOnCaptured: (e) => probe.note('onCaptured' + i, String(e.status)),
    }, element.attrs)))),
}).mount();
)";

} // namespace

// Checks the layout from the outside in, and returns nullopt at the first mismatch, before any
// later offset is used. With the 1024-bit test key n is 128, so the first length reads "00000140",
// the RSA block starts at byte 20, the second length at byte 148 and the RC4 data at byte 156.
std::optional<std::string> openEnvelope(const std::string& base64Envelope) {
    if (base64Envelope.empty() || base64Envelope.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four base64 characters carry three bytes, so 208 characters need a 156-byte buffer. The size
    // test above makes the division exact.
    std::vector<unsigned char> b(base64Envelope.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(b.data(), reinterpret_cast<const unsigned char*>(base64Envelope.data()),
                                        static_cast<int>(base64Envelope.size()));
    if (decoded < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes in its result, so they are taken off here.
    // For "QQ==" it returns 3, two '=' are counted, and one byte remains.
    size_t pad = 0;
    for (size_t i = base64Envelope.size(); i > 0 && pad < 2 && base64Envelope[i - 1] == '='; --i) {
        ++pad;
    }
    b.resize(static_cast<size_t>(decoded) - pad);
    // "%08d" of n + 12, the 12-byte key-blob header, the n-byte RSA block least significant byte first,
    // "%08d" of L, then L bytes under RC4 after 512 dropped key-stream bytes.
    EVP_PKEY* key = envelopeKey().key.get();
    // For an RSA key this is the modulus length in bytes, which is also the length of one
    // encrypted block.
    const size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
    // The size comparison has to come first: 28 + n covers both eight-digit lengths, the 12-byte
    // header and the block, so the digits8 calls here and below stay inside the buffer.
    if (b.size() < 28 + n || digits8(b.data()) != static_cast<long>(n + 12)) {
        return std::nullopt;
    }
    // A negative result is turned away before the cast to size_t could make it huge. Demanding an
    // exact total also rejects an envelope with bytes left over after the RC4 data.
    const long length = digits8(b.data() + 20 + n);
    if (length < 0 || b.size() != 28 + n + static_cast<size_t>(length)) {
        return std::nullopt;
    }
    // OpenSSL expects the RSA input most significant byte first, so a copy of the block is
    // reversed before decryption.
    std::vector<unsigned char> block(b.begin() + 20, b.begin() + 20 + static_cast<long>(n));
    std::reverse(block.begin(), block.end());
    std::vector<unsigned char> contentKey(n);
    // Passed in as the buffer's capacity and overwritten with the length of the recovered key,
    // which is why the buffer spans a whole block although 16 bytes are wanted.
    size_t keyLength = contentKey.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // Each step runs only if the one before it succeeded, so a context that could not be made is
    // never used.
    const bool opened = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_decrypt(ctx, contentKey.data(), &keyLength, block.data(), block.size()) == 1;
    // Freed ahead of the result check so that both outcomes release it; OpenSSL accepts a null
    // context here.
    EVP_PKEY_CTX_free(ctx);
    if (!opened || keyLength != 16) {
        return std::nullopt;
    }
    RC4_KEY rc4;
    RC4_set_key(&rc4, 16, contentKey.data());
    // Encrypting a throwaway buffer moves the cipher state forward 512 bytes. The same rc4 object
    // must then decrypt the data, because a fresh one would begin at the start of the key stream.
    unsigned char drop[512] = {};
    RC4(&rc4, sizeof drop, drop, drop);
    // A stated length of zero yields an empty string, which callers can tell apart from the
    // nullopt of a malformed envelope.
    std::string plain(static_cast<size_t>(length), '\0');
    RC4(&rc4, plain.size(), b.data() + 28 + n, reinterpret_cast<unsigned char*>(plain.data()));
    return plain;
}

// Uses the same kTestSalt that SetUp hands to the field, so the result can be compared directly
// with the field's own digest.
std::string digestOf(const std::string& text) {
    const std::string input = std::string(kTestSalt) + text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first: 0xA7 gives index 10, 'a', then index 7, '7'. MD5's
        // 16 bytes become 32 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// ---- Shared base ----

void PasswordInputTestBase::SetUp() {
    vltest::resetRuntimeForTesting();
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    platform::Application::shared().reset();
    platform::DeviceScript::reset();
    platform::Device::current().setIdiom(platform::Device::Idiom::Phone);
    // The screen is sized before the window is made, and the window takes the same size from
    // screen_, so the two agree.
    platform::Screen::main().setBounds({screen_.width, screen_.height});
    platform::Screen::main().setScale(3);
    // This override and the salt below belong to the process rather than to the fixture; TearDown
    // withdraws both with nullopt.
    fieldtesting::setEnvelopeKey(envelopeKey().modulusHex);
    fieldtesting::setDigestSalt(std::string(kTestSalt));
    SecureKeyboards::install();
    window_ = platform::Window::create(platform::Rect(0, 0, screen_.width, screen_.height));
    window_->makeKeyAndVisible();
    // Made last because it needs the finished window, and it shares the fixture's virtual clock.
    // TearDown releases it first for the same reason.
    touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
}

void PasswordInputTestBase::TearDown() {
    touches_.reset();
    window_.reset();
    platform::Application::shared().reset();
    // Delayed key releases still hold their keyboards.
    advanceBy(1);
    fieldtesting::setEnvelopeKey(std::nullopt);
    fieldtesting::setDigestSalt(std::nullopt);
    // Detaches whatever sink a test installed, so it receives nothing once that test is over.
    SecureFieldLog::setSink(nullptr);
    log_.reset();
    vltest::resetRuntimeForTesting();
}

// Null covers two cases, no input view at all and an input view of another type. The typing
// helpers turn either into a test failure.
std::shared_ptr<iphoneNumberOther> PasswordInputTestBase::padOf(const QuillerUITextField& field) {
    return std::dynamic_pointer_cast<iphoneNumberOther>(field.inputView());
}

// Goes through a touch at the field's centre instead of focusing it by a call, so hit testing and
// the field's own touch handling take part. The 0.3 seconds are virtual time.
void PasswordInputTestBase::focusByTap(const QuillerUITextField& field) {
    const platform::Rect frame = field.convertRectTo(field.bounds(), nullptr);
    touches_->tap(platform::Point(frame.midX(), frame.midY()));
    advanceBy(0.3);
}

void PasswordInputTestBase::typeDigits(const QuillerUITextField& field, const std::string& digits) {
    // The pad is looked up again for each digit, so one that disappears midway is reported. A
    // failing ASSERT leaves only this helper; the calling test carries on unless it checks for
    // fatal failures.
    for (char digit : digits) {
        auto pad = padOf(field);
        ASSERT_TRUE(pad) << "no numeric pad is shown";
        ASSERT_TRUE(digit >= '0' && digit <= '9');
        // The keyboard's window places a shown keyboard when anyone looks.
        platform::KeyboardService::shared().frame();
        // The key rectangles are indexed by digit, so '7' picks entry 7, and are converted from
        // pad to window coordinates for the injector.
        const platform::Rect key = pad->convertRectTo(pad->numberKeyedArr()[static_cast<size_t>(digit - '0')], nullptr);
        touches_->tap(platform::Point(key.midX(), key.midY()));
    }
}

void PasswordInputTestBase::tapDone(const QuillerUITextField& field) {
    auto pad = padOf(field);
    ASSERT_TRUE(pad) << "no numeric pad is shown";
    platform::KeyboardService::shared().frame();
    // Entry 11 is the done key; the digit keys take entries 0 to 9.
    const platform::Rect key = pad->convertRectTo(pad->numberKeyedArr()[11], nullptr);
    touches_->tap(platform::Point(key.midX(), key.midY()));
    advanceBy(0.3);
}

// ---- Pages on the real engine ----

void PasswordPageTest::SetUp() {
    // The base goes first because it resets the runtime, which would undo the installation below,
    // and creates the window that later receives the host.
    PasswordInputTestBase::SetUp();
    clearNotes();
    VellCore::RenderManager::GetInstance().resetForTesting();
    ResetConvertersForTesting();
    bridge_ = VLBridgeManager::sharedManager();
    bridge_->resetForTesting();
    // call and setAttributes send their events through this slot, so it must hold the manager
    // before a page is driven.
    VLBridgeManagerInterface::setShared(bridge_);
    // As start-up does: the host's installer handed over, then the class step (the components' bridges
    // and converters, the component library and families, the keyboards, the installers), the engine,
    // and the container's registration list, whose row finds "password-input" by its class name.
    ZEVEngine::resetForTesting();
    ZEVEngine::addClassInstaller(&VellModules::install);
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    // The core keeps the device's size for the process; the page's units follow this test's screen.
    VLCoreBridge::setDeviceSize(screen_);
    ZEVEngine::installClasses();
    VLSDKEngine::initSDKEnvironment();
    const std::vector<std::string> registered = ZEVRegistrationList::registerAll();
    // A failure here ends SetUp and skips the test body, yet TearDown still runs. It therefore has
    // to cope with members that were never filled.
    ASSERT_NE(std::find(registered.begin(), registered.end(), "password-input"), registered.end());
    // The class must be registered under its name before the next line looks it up, and the module
    // must exist before a page loads, since the script requires 'probe' in its opening lines.
    VLClassObject::registerClass<PasswordProbeModule>("PasswordProbeModule");
    VLSDKEngine::registerModule("probe", VLClassObject::named("PasswordProbeModule"));
    settle();

    // The stage: a worker record whose server time the test sets, under a fixed device clock.
    worker::Runtime::ResetForTest(std::make_shared<zevtest::VirtualClock>());
    worker_ = std::make_shared<worker::ServiceWorker>(WorkerNewEnviron(nullptr));
    // The context wraps worker_, and setServerTime later wraps the same worker again, which is how
    // a new time reaches a page that is already open.
    context_ = ZEVContext::initWithWorkerContext(WorkerContext({}, worker_, ""));
    host_ = std::make_shared<ZEVBaseViewController>();
    host_->setCtx(context_);
    window_->setRootViewController(host_);
    settle();
}

void PasswordPageTest::TearDown() {
    // Null when the test opened no page. Otherwise the page is destroyed while its bridge and host
    // still exist, and settle runs the work this queues before the bridge is reset.
    if (instance_) {
        instance_->destroyInstance();
        instance_.reset();
    }
    settle();
    if (bridge_) {
        bridge_->resetForTesting();
    }
    settle();
    host_.reset();
    context_.reset();
    worker_.reset();
    worker::Runtime::ResetForTest();
    ZEVEngine::resetForTesting();
    VellCore::RenderManager::GetInstance().resetForTesting();
    // Comes last, since it releases the window and resets the runtime on which the steps above
    // still depend.
    PasswordInputTestBase::TearDown();
}

// Writes the page script to a file, loads it as a real page would be loaded, and returns once the
// component list matches the elements given. An index into that list is then the index the script
// uses for its fields.
void PasswordPageTest::openPage(const std::vector<Element>& elements, double viewportWidth) {
    Value list = Value::array();
    for (const Element& element : elements) {
        list.asArray()->addObject(Value::dictionary({{"attrs", element.attrs}, {"style", element.style}}));
    }
    std::string script = kPageTemplate;
    const std::string marker = "ELEMENTS";
    // The search is case-sensitive, so it passes over the lower-case "elements:" and replaces the
    // placeholder after it. The JSON text then stands in the script as an array literal.
    script.replace(script.find(marker), marker.size(), platform::Json::write(list).value_or("[]"));
    // Folder and counter last for the whole process, so successive pages become page1.js, page2.js
    // and so on, and no two loads share a URL.
    static zevtest::TempDir folder("password-pages");
    static int counter = 0;
    const std::filesystem::path file = folder.write("page" + std::to_string(++counter) + ".js", script);
    // The folder has to be allowed before renderWithURL asks the loader for a file inside it.
    VLResourceLoader::addAllowedFileRoot(folder.path().string());

    instance_ = VLSDKInstance::create();
    instance_->setViewController(host_);
    instance_->setFrame(window_->bounds());
    instance_->setViewportWidth(viewportWidth);
    // The instance stores the callback below, so it holds the host weakly; a strong reference
    // would let the page keep its own host alive. If the host has gone, the root view is simply
    // not attached.
    std::weak_ptr<ZEVBaseViewController> host = host_;
    instance_->setOnCreate([host](const std::shared_ptr<platform::View>& root) {
        if (auto page = host.lock(); page && root) {
            page->view()->addSubview(root);
        }
    });
    instance_->renderWithURL(platform::URL::fileURL(file.string()));
    // Polls because the fields appear asynchronously, and gives up after 30 seconds with a fatal
    // failure. The count must match exactly, so an empty element list passes at once.
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::vector<std::shared_ptr<VellQKTextField>> found = findComponents();
            return found.size() == elements.size();
        },
        30))
        << "the page's fields did not appear";
    // Filled from the tree walk in page order and held weakly, so the fixture does not prolong a
    // component's life and a test can see it go away.
    components_.clear();
    for (const auto& found : findComponents()) {
        components_.push_back(found);
    }
    flushPage();
}

// Walks the view tree depth first with an explicit stack and collects fields in document order. It
// returns an empty list until the instance has a root view, which lets openPage poll it from the
// start.
std::vector<std::shared_ptr<VellQKTextField>> PasswordPageTest::findComponents() const {
    std::vector<std::shared_ptr<VellQKTextField>> found;
    if (!instance_ || !instance_->rootView()) {
        return found;
    }
    std::vector<std::shared_ptr<platform::View>> stack{instance_->rootView()};
    while (!stack.empty()) {
        std::shared_ptr<platform::View> view = stack.back();
        stack.pop_back();
        if (std::dynamic_pointer_cast<QuillerUITextField>(view)) {
            // A text field counts only if the component behind it is a VellQKTextField; other
            // fields in the tree are passed over.
            if (auto component = std::dynamic_pointer_cast<VellQKTextField>(vl_component(*view))) {
                found.push_back(component);
            }
        }
        const auto children = view->subviews();
        // Children are pushed last to first so that the first is popped first. For subviews A and
        // B the stack receives B, then A, and A with its descendants is visited before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    return found;
}

void PasswordPageTest::setServerTime(int64_t seconds) {
    WorkerContext(std::map<std::string, std::string>{}, worker_, "").SetTimestamp(std::to_string(seconds));
}

// Fires the "call" event and waits for a note named after the method. Because answers are matched
// by that name alone, the element index plays no part in telling them apart.
std::string PasswordPageTest::call(const std::string& method, std::vector<Value> args, size_t index, bool answered) {
    // Counted before the event is sent, so an older answer is not mistaken for the new one: with
    // two notes already there, the wait ends at the third.
    const size_t before = notesNamed(method).size();
    Value params = Value::dictionary({{"method", method},
                                      {"args", Value::array(std::move(args))},
                                      {"index", static_cast<long long>(index)},
                                      {"answer", answered}});
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "call", params, Value());
    if (!answered) {
        flushPage();
        return {};
    }
    // EXPECT is used because ASSERT needs a function returning void. After a timeout the test goes
    // on with "(no answer)" as the result.
    EXPECT_TRUE(pumpUntil([&] { return notesNamed(method).size() > before; }, 30)) << method << " was not answered";
    std::vector<std::string> answers = notesNamed(method);
    return answers.size() > before ? answers.back() : std::string("(no answer)");
}

// The script merges with Object.assign, so attributes left out of attrs keep their values. Nothing
// is reported back; flushPage gives the change time to reach the component.
void PasswordPageTest::setAttributes(size_t index, const Value& attrs) {
    Value params = Value::dictionary({{"index", static_cast<long long>(index)}, {"attrs", attrs}});
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "set", params, Value());
    flushPage();
}

// Settling comes first so that queued work can set its timers; the 0.1 virtual seconds then let
// those that are due fire.
void PasswordPageTest::flushPage() {
    settle();
    advanceBy(0.1);
}

// Null for an index past the end and also for a component that has since been destroyed, so
// callers should check before using it.
std::shared_ptr<VellQKTextField> PasswordPageTest::component(size_t index) const {
    return index < components_.size() ? components_[index].lock() : nullptr;
}

std::shared_ptr<QuillerUITextField> PasswordPageTest::field(size_t index) const {
    auto found = component(index);
    return found ? found->qkTextField() : nullptr;
}

// Returns a copy made under the lock, so callers can loop over it while the script goes on adding
// notes.
std::vector<Note> PasswordPageTest::notes() const {
    std::lock_guard lock(gNotesMutex);
    return gNotes;
}

std::vector<std::string> PasswordPageTest::notesNamed(const std::string& name) const {
    std::vector<std::string> texts;
    for (const auto& [noted, text] : notes()) {
        if (noted == name) {
            texts.push_back(text);
        }
    }
    return texts;
}

void PasswordPageTest::clearNotes() {
    std::lock_guard lock(gNotesMutex);
    gNotes.clear();
}

// ---- Pages of element dictionaries ----

void PasswordElementTest::SetUp() {
    PasswordInputTestBase::SetUp();
    ResetConvertersForTesting();
    // The process's own bridge manager is made once, so that the engine's start-up finds it and leaves
    // the recording one in the slot.
    VLSDKManager::bridgeMgr();
    // Takes the place the engine's manager would have, so events meant for a page are recorded for
    // sentEvents and no script runs.
    bridge_ = vltest::FakeBridgeManager::install();
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLCoreBridge::setDeviceSize(screen_);
    VLComponentManager::install();
    VLEngineComponents::install();
    VellModules::install();
    VLSDKEngine::initSDKEnvironment();
    // Registered directly by class name, unlike the page fixture, which relies on the container's
    // registration list. The class must already be installed for the lookup to find it.
    VLSDKEngine::registerComponent("password-input", VLClassObject::named("VellQKTextField"));
    instance_ = VLSDKInstance::create();
    const platform::Rect screen = window_->bounds();
    instance_->storeFrame(screen);
    instance_->storeScreenSize(screen.size);
    instance_->setViewportWidth(750);
    manager_ = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
    auto root = platform::View::create(screen);
    instance_->setRootView(root);
    window_->addSubview(root);
    // An empty synchronous block makes SetUp wait behind whatever the steps above queued on the
    // component thread.
    VLPerformBlockSyncOnComponentThread([] {});
}

void PasswordElementTest::TearDown() {
    // The page is taken down on the component thread, where render built it. The call is
    // synchronous, so capturing by reference is fine and manager_ and instance_ are released only
    // afterwards.
    VLPerformBlockSyncOnComponentThread([&] {
        manager_->unload();
        VellCore::RenderManager::GetInstance().ClosePage(instance_->instanceId());
    });
    settle();
    manager_.reset();
    instance_.reset();
    settle();
    PasswordInputTestBase::TearDown();
    // Kept until after the base has finished, because the base still runs a second of virtual time
    // in which late events may be sent.
    bridge_.reset();
}

// Builds the body and its finish signal in one block, then drives the display link by hand in a
// second. Since both calls block, no frame is handled here before the page is complete; settle
// then runs what is left for the main loop.
void PasswordElementTest::render(const Value& body) {
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(instance_->instanceId(), body);
        VLCoreBridge::callCreateFinish(instance_->instanceId());
    });
    VLPerformBlockSyncOnComponentThread([&] {
        manager_->handleDisplayLink();
        manager_->handleDisplayLink();
    });
    settle();
}

// Builds the dictionary form the core takes, with the singular keys "attr" and "event", unlike the
// "attrs" of the page fixture. Only the events named here are listed for the element.
Value PasswordElementTest::element(const std::string& ref, const Value& attrs, std::vector<std::string> events) {
    Value eventList = Value::array();
    for (const auto& name : events) {
        eventList.asArray()->addObject(name);
    }
    return Value::dictionary({{"type", "password-input"},
                              {"ref", ref},
                              {"style", Value::dictionary({{"width", 600}, {"height", 80}})},
                              {"attr", attrs},
                              {"event", eventList}});
}

// The lookup runs on the component thread, which owns the tree, and the result is cast back on the
// caller's. Null means there was no match or the component is of another class.
std::shared_ptr<VellQKTextField> PasswordElementTest::component(const std::string& ref) {
    std::shared_ptr<VLComponent> found;
    VLPerformBlockSyncOnComponentThread([&] { found = manager_->vlComponentForRef(ref); });
    return std::dynamic_pointer_cast<VellQKTextField>(found);
}

// Relies on SetUp having installed the modules, since the class is found by name and used without
// a check. Initialisation runs on the component thread, as it does for components in a page.
std::shared_ptr<VellQKTextField> PasswordElementTest::detachedComponent(const Value& attrs) {
    auto made = std::dynamic_pointer_cast<VellQKTextField>(VLClassObject::named("VellQKTextField")->create());
    VLPerformBlockSyncOnComponentThread([&] {
        made->initWithRef("detached", "password-input", Value::dictionary(), attrs, Value::array(), instance_);
    });
    return made;
}

// Copies just two entries of each recorded event, in the order recorded, so a test can compare
// whole values without regard to anything else an event carries.
std::vector<Value> PasswordElementTest::sentEvents() const {
    std::vector<Value> sent;
    for (const Value& event : bridge_->events()) {
        sent.push_back(Value::dictionary({{"type", event["type"]}, {"params", event["params"]}}));
    }
    return sent;
}

} // namespace pwdtest
