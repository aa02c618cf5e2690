#pragma once
// Names of classes that the host protocols pass along but that later parts of the engine or the platform
// substitute define: page instances, components, resource requests, exception records, views and view
// controllers. The protocols hold them by shared pointer only. Colours travel as platform::Value handles,
// as the style converter hands them out.

class VLSDKInstance;
class VLComponent;
class VLResourceRequest;
class VLResourceRequestDelegate;
class VLJSExceptionInfo;

namespace platform {
class View;
class ViewController;
class NavigationController;
class Event;
struct Point;
} // namespace platform
