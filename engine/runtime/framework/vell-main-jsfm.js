// The framework script's own part, run in the main script context right after Vue's runtime (the global
// `Vue`): the main globals the engine calls by name, one custom Vue renderer per page that keeps a light
// node tree and speaks the engine's element protocol, the page environment (Vue, requireModule, the page
// timers) and the tasks the engine sends into pages.
;(function (global) {
    'use strict';

    var VueLib = global.Vue;
    var VERSION = '1.0.0';
    // The key under which every page's app is provided its data (a ref, replaced on refresh).
    var DATA_KEY = 'vellData';

    var pages = {}; // instance id -> page record
    var moduleMethods = {}; // module name -> method names
    var componentMethods = {}; // component type -> method names
    var services = {}; // service name -> service object
    var callbackCounter = 0; // callback ids are unique across pages: the native timers are keyed by them
    var interactionLog = false;

    global.global = global;

    // ------------------------------------------------------------------------------------------------
    // Helpers.

    function isPlainObject(value) {
        return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    function ownCopy(object) {
        var copy = {};
        for (var key in object) {
            if (Object.prototype.hasOwnProperty.call(object, key)) {
                copy[key] = object[key];
            }
        }
        return copy;
    }

    function camelCase(name) {
        return name.trim().replace(/-([a-z])/g, function (_, letter) {
            return letter.toUpperCase();
        });
    }

    // Inline styles given as text ("width: 100; color: red") become a style object.
    function styleObject(value) {
        if (isPlainObject(value)) {
            return value;
        }
        var style = {};
        if (typeof value === 'string') {
            value.split(';').forEach(function (declaration) {
                var colon = declaration.indexOf(':');
                if (colon > 0) {
                    style[camelCase(declaration.slice(0, colon))] = declaration.slice(colon + 1).trim();
                }
            });
        }
        return style;
    }

    // Values that can cross to the native side: functions and symbols cannot.
    function sendable(value) {
        return typeof value !== 'function' && typeof value !== 'symbol';
    }

    function logInteraction(what, page, ref) {
        if (interactionLog && global.console) {
            global.console.log('vlInteractionAnalyzer : [jsfm][' + what + '],' + page.id + ',' + (ref || ''));
        }
    }

    // ------------------------------------------------------------------------------------------------
    // The light node tree of a page. Elements carry a ref, attributes, styles and event handlers; text
    // nodes give their element its "value" attribute; comments are Vue's anchors and count for nothing.

    function Node(kind, type, ref) {
        this.kind = kind; // 'element' | 'text' | 'comment'
        this.type = type;
        this.ref = ref;
        this.parentNode = null;
        this.children = [];
        this.attr = {};
        this.style = {};
        this.events = {}; // event name -> handler (a function or a list of functions)
        this.text = '';
        this.live = false; // part of the tree the engine holds
        this.sentValue = ''; // the "value" attribute the engine holds
    }

    function isElement(node) {
        return node !== null && node.kind === 'element';
    }

    // The text of an element's text children: its "value" attribute.
    function textValue(node) {
        var text = '';
        for (var i = 0; i < node.children.length; i++) {
            if (node.children[i].kind === 'text') {
                text += node.children[i].text;
            }
        }
        return text;
    }

    // An element subtree may reach the engine as one JSON text when every value in it reads the same
    // that way as the engine's value walk reads it: texts, booleans, null, undefined and finite numbers,
    // in arrays and objects with the standard prototypes, not nested too deep, not too many.
    var PLAIN_VALUE_DEPTH = 32;
    var PLAIN_ELEMENT_DEPTH = 150;
    var PLAIN_MOST_VALUES = 500000;

    // The state of one hand-over: whether it is plain so far and how many values it holds. A prototype
    // that lends enumerable members or a toJSON method reads differently as JSON: nothing is plain then.
    function plainState() {
        var plain = Object.prototype.toJSON === undefined && Array.prototype.toJSON === undefined;
        for (var inherited in {}) {
            plain = false;
        }
        for (var inheritedByArrays in []) {
            plain = false;
        }
        return { plain: plain, values: 0 };
    }

    function plainValue(value, state, depth) {
        if (++state.values > PLAIN_MOST_VALUES) {
            return false;
        }
        var kind = typeof value;
        if (kind === 'string' || kind === 'boolean' || value === null || value === undefined) {
            return true;
        }
        if (kind === 'number') {
            return isFinite(value);
        }
        if (kind !== 'object' || depth >= PLAIN_VALUE_DEPTH) {
            return false;
        }
        var prototype = Object.getPrototypeOf(value);
        if (prototype === Array.prototype) {
            if (!Array.isArray(value)) {
                return false;
            }
            for (var i = 0; i < value.length; i++) {
                if (!plainValue(value[i], state, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        if (prototype !== Object.prototype && prototype !== null) {
            return false;
        }
        for (var key in value) {
            if (!plainValue(value[key], state, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // The members of an element object that reach the engine, copied, and whether they are plain.
    function plainMembers(members, state) {
        // An "__proto__" member set on the copy gave it another prototype, whose members it now lends.
        if (Object.getPrototypeOf(members) !== Object.prototype) {
            state.plain = false;
        }
        for (var key in members) {
            if (!state.plain) {
                return;
            }
            state.plain = plainValue(members[key], state, 1);
        }
    }

    function serialize(node, state, depth) {
        var attr = {};
        for (var key in node.attr) {
            attr[key] = node.attr[key];
        }
        var value = textValue(node);
        if (value !== '') {
            attr.value = value;
        }
        node.sentValue = value;
        var style = ownCopy(node.style);
        if (state.plain) {
            state.plain = depth <= PLAIN_ELEMENT_DEPTH && typeof node.type === 'string' && typeof node.ref === 'string';
            plainMembers(attr, state);
            plainMembers(style, state);
            state.values += 4;
        }
        var children = [];
        for (var i = 0; i < node.children.length; i++) {
            if (isElement(node.children[i])) {
                children.push(serialize(node.children[i], state, depth + 1));
            }
        }
        return {
            type: node.type,
            ref: node.ref,
            attr: attr,
            style: style,
            event: Object.keys(node.events),
            children: children
        };
    }

    function setLive(node, live) {
        node.live = live;
        for (var i = 0; i < node.children.length; i++) {
            setLive(node.children[i], live);
        }
    }

    // The index of an element inserted before `anchor`: the element children before it.
    function elementIndexBefore(parent, anchor) {
        var count = 0;
        for (var i = 0; i < parent.children.length; i++) {
            var child = parent.children[i];
            if (child === anchor) {
                return count;
            }
            if (isElement(child)) {
                count++;
            }
        }
        return count;
    }

    function detach(node) {
        var parent = node.parentNode;
        if (parent) {
            var at = parent.children.indexOf(node);
            if (at >= 0) {
                parent.children.splice(at, 1);
            }
            node.parentNode = null;
        }
        return parent;
    }

    function attach(node, parent, anchor) {
        var at = anchor ? parent.children.indexOf(anchor) : -1;
        if (at < 0) {
            parent.children.push(node);
        } else {
            parent.children.splice(at, 0, node);
        }
        node.parentNode = parent;
    }

    // ------------------------------------------------------------------------------------------------
    // A page: its renderer, its tree and what it sends.

    function Page(id, options, data) {
        this.id = id;
        this.options = isPlainObject(options) ? options : {};
        this.refCounter = 0;
        this.body = new Node('element', 'div', '_root');
        this.nodes = { _root: this.body }; // ref -> element, for events
        this.bodySent = false;
        this.mounting = false;
        this.mountErrors = [];
        this.updatePending = false;
        this.destroyed = false;
        this.apps = [];
        this.callbacks = {}; // callback id -> function
        this.pageListeners = {}; // event type -> functions, for events of "_root"
        this.hooks = {}; // component id + type + hook -> function
        this.modules = {};
        this.data = VueLib.shallowRef(data);
        this.renderer = VueLib.createRenderer(rendererOptions(this));
        this.env = null;
    }

    // An element call reaches the engine only once the body is out and while the page lives; the first
    // one after the body queues the flush's update finish.
    Page.prototype.send = function (name, args) {
        if (!this.bodySent || this.destroyed) {
            return;
        }
        var native = global[name];
        if (typeof native !== 'function') {
            return;
        }
        logInteraction(name, this, args[0]);
        // The engine's globals are callable objects without Function.prototype: called directly.
        if (args.length === 1) {
            native(this.id, args[0]);
        } else if (args.length === 2) {
            native(this.id, args[0], args[1]);
        } else if (args.length === 3) {
            native(this.id, args[0], args[1], args[2]);
        } else {
            native(this.id, args[0], args[1], args[2], args[3]);
        }
        if (!this.updatePending) {
            this.updatePending = true;
            var page = this;
            Promise.resolve().then(function () {
                page.updatePending = false;
                if (!page.destroyed && typeof global.callUpdateFinish === 'function') {
                    global.callUpdateFinish(page.id);
                }
            });
        }
    };

    // Changes of a detached element go out with it when it reaches the live tree.
    Page.prototype.sendFor = function (node, name, args) {
        if (node.live) {
            this.send(name, args);
        }
    };

    Page.prototype.register = function (node) {
        if (isElement(node)) {
            this.nodes[node.ref] = node;
            for (var i = 0; i < node.children.length; i++) {
                this.register(node.children[i]);
            }
        }
    };

    Page.prototype.unregister = function (node) {
        if (isElement(node)) {
            if (this.nodes[node.ref] === node) {
                delete this.nodes[node.ref];
            }
            for (var i = 0; i < node.children.length; i++) {
                this.unregister(node.children[i]);
            }
        }
    };

    // A live element whose text children changed sends its new "value".
    Page.prototype.updateValue = function (element) {
        if (!element || !element.live || !isElement(element)) {
            return;
        }
        var value = textValue(element);
        if (value !== element.sentValue) {
            element.sentValue = value;
            this.send('callUpdateAttrs', [element.ref, { value: value }]);
        }
    };

    Page.prototype.sendBody = function () {
        if (this.bodySent || this.destroyed) {
            return;
        }
        var state = plainState();
        var body = serialize(this.body, state, 1);
        setLive(this.body, true);
        logInteraction('callCreateBody', this, '_root');
        if (typeof global.callCreateBody === 'function') {
            global.callCreateBody(this.id, body, state.plain);
        }
        this.bodySent = true;
        if (typeof global.callCreateFinish === 'function') {
            global.callCreateFinish(this.id);
        }
    };

    Page.prototype.insert = function (child, parent, anchor) {
        anchor = anchor || null;
        if (parent.live) {
            if (child.live) {
                // A node of the live tree put elsewhere in it: a move. The index counts the elements before
                // the anchor as the tree stands, the moving one included (the engine frees its old slot).
                var oldParent = child.parentNode;
                if (isElement(child)) {
                    var index = anchor ? elementIndexBefore(parent, anchor) : elementIndexBefore(parent, null);
                    this.send('callMoveElement', [child.ref, parent.ref, index]);
                }
                detach(child);
                attach(child, parent, anchor);
                if (!isElement(child)) {
                    this.updateValue(oldParent);
                    if (oldParent !== parent) {
                        this.updateValue(parent);
                    }
                }
                return;
            }
            // A subtree reaching the live tree: one add of the whole element.
            var addIndex = anchor ? elementIndexBefore(parent, anchor) : -1;
            detach(child);
            attach(child, parent, anchor);
            this.register(child);
            if (isElement(child)) {
                var state = plainState();
                var element = serialize(child, state, 1);
                setLive(child, true);
                this.send('callAddElement', [parent.ref, element, addIndex, state.plain]);
            } else {
                setLive(child, true);
                this.updateValue(parent);
            }
            return;
        }
        if (child.live) {
            // A live node put into a detached parent (keep-alive's store) leaves the engine's tree; it is
            // added again, whole, when it comes back.
            var formerParent = child.parentNode;
            if (isElement(child)) {
                this.send('callRemoveElement', [child.ref]);
            }
            detach(child);
            setLive(child, false);
            if (!isElement(child)) {
                this.updateValue(formerParent);
            }
            attach(child, parent, anchor);
            return;
        }
        detach(child);
        attach(child, parent, anchor);
    };

    Page.prototype.remove = function (child) {
        var parent = child.parentNode;
        var wasLive = child.live;
        detach(child);
        this.unregister(child);
        if (!wasLive) {
            return;
        }
        setLive(child, false);
        if (isElement(child)) {
            this.send('callRemoveElement', [child.ref]);
        } else {
            this.updateValue(parent);
        }
    };

    // Like a text content: every child goes, then one text child holds the text; the element's "value"
    // is sent once, after both steps.
    Page.prototype.setElementText = function (element, text) {
        var children = element.children.slice();
        for (var i = 0; i < children.length; i++) {
            var child = children[i];
            detach(child);
            this.unregister(child);
            if (child.live && isElement(child)) {
                this.send('callRemoveElement', [child.ref]);
            }
            setLive(child, false);
        }
        if (text !== '' && text !== null && text !== undefined) {
            var node = new Node('text', '', '');
            node.text = String(text);
            node.live = element.live;
            attach(node, element, null);
        }
        this.updateValue(element);
    };

    Page.prototype.patchProp = function (el, key, prevValue, nextValue) {
        if (!isElement(el)) {
            return;
        }
        if (key === 'style') {
            var prev = styleObject(prevValue);
            var next = styleObject(nextValue);
            var styleChanges = {};
            var changed = false;
            var name;
            for (name in next) {
                var present = next[name] !== null && next[name] !== undefined && sendable(next[name]);
                if (present && next[name] !== el.style[name]) {
                    styleChanges[name] = next[name];
                    el.style[name] = next[name];
                    changed = true;
                } else if (!present && name in el.style) {
                    styleChanges[name] = '';
                    delete el.style[name];
                    changed = true;
                }
            }
            for (name in prev) {
                if (!(name in next) && name in el.style) {
                    styleChanges[name] = '';
                    delete el.style[name];
                    changed = true;
                }
            }
            if (changed) {
                this.sendFor(el, 'callUpdateStyle', [el.ref, styleChanges]);
            }
            return;
        }
        if (/^on[^a-z]/.test(key)) {
            var type = key.slice(2).toLowerCase();
            var had = Object.prototype.hasOwnProperty.call(el.events, type);
            if (nextValue === null || nextValue === undefined) {
                if (had) {
                    delete el.events[type];
                    this.sendFor(el, 'callRemoveEvent', [el.ref, type]);
                }
            } else {
                el.events[type] = nextValue;
                if (!had) {
                    this.sendFor(el, 'callAddEvent', [el.ref, type]);
                }
            }
            return;
        }
        if (nextValue === null || nextValue === undefined || !sendable(nextValue)) {
            if (Object.prototype.hasOwnProperty.call(el.attr, key)) {
                delete el.attr[key];
                var removed = {};
                removed[key] = '';
                this.sendFor(el, 'callUpdateAttrs', [el.ref, removed]);
            }
            return;
        }
        if (el.attr[key] === nextValue && typeof nextValue !== 'object') {
            return;
        }
        el.attr[key] = nextValue;
        var attrs = {};
        attrs[key] = nextValue;
        this.sendFor(el, 'callUpdateAttrs', [el.ref, attrs]);
    };

    Page.prototype.createElement = function (type) {
        var node = new Node('element', String(type), String(++this.refCounter));
        var methods = componentMethods[node.type];
        if (methods) {
            var page = this;
            methods.forEach(function (method) {
                if (!(method in node)) {
                    node[method] = function () {
                        return page.callComponent(node.ref, method, Array.prototype.slice.call(arguments));
                    };
                }
            });
        }
        this.nodes[node.ref] = node;
        return node;
    };

    Page.prototype.callComponent = function (ref, method, args) {
        if (typeof global.callNativeComponent === 'function') {
            global.callNativeComponent(this.id, ref, method, this.nativeArguments(args), {});
        }
    };

    // Function arguments of native calls become callback ids of the page.
    Page.prototype.nativeArguments = function (args) {
        var page = this;
        return args.map(function (arg) {
            return typeof arg === 'function' ? page.addCallback(arg) : arg;
        });
    };

    Page.prototype.addCallback = function (fn) {
        var id = String(++callbackCounter);
        this.callbacks[id] = fn;
        return id;
    };

    function rendererOptions(page) {
        return {
            createElement: function (type) {
                return page.createElement(type);
            },
            createText: function (text) {
                var node = new Node('text', '', '');
                node.text = String(text);
                return node;
            },
            createComment: function (text) {
                var node = new Node('comment', '', '');
                node.text = String(text);
                return node;
            },
            setText: function (node, text) {
                node.text = String(text);
                if (node.kind === 'text') {
                    page.updateValue(node.parentNode);
                }
            },
            setElementText: function (element, text) {
                page.setElementText(element, text);
            },
            insert: function (child, parent, anchor) {
                page.insert(child, parent, anchor);
            },
            remove: function (child) {
                page.remove(child);
            },
            parentNode: function (node) {
                return node.parentNode;
            },
            nextSibling: function (node) {
                var parent = node.parentNode;
                if (!parent) {
                    return null;
                }
                var at = parent.children.indexOf(node);
                return at >= 0 && at + 1 < parent.children.length ? parent.children[at + 1] : null;
            },
            querySelector: function () {
                return null;
            },
            setScopeId: function () {},
            patchProp: function (el, key, prevValue, nextValue) {
                page.patchProp(el, key, prevValue, nextValue);
            }
        };
    }

    // ------------------------------------------------------------------------------------------------
    // The page environment.

    // Errors Vue catches while mounting are rethrown when mount() returns; later ones (re-renders,
    // watchers, hooks) are thrown again from a zero-delay page timer, so that they reach the context's
    // exception handler: a throw inside a microtask would reach no one.
    function installErrorHandler(page, app) {
        app.config.errorHandler = function (error) {
            if (page.mounting) {
                page.mountErrors.push(error);
                return;
            }
            if (page.destroyed || typeof global.setTimeoutVell !== 'function') {
                if (global.console) {
                    global.console.error(String(error && error.stack ? error.stack : error));
                }
                return;
            }
            pageSetTimeout(page, function () {
                throw error;
            }, 0);
        };
    }

    function pageCreateApp(page) {
        return function createApp(rootComponent, rootProps) {
            var app = page.renderer.createApp(rootComponent, rootProps);
            page.apps.push(app);
            app.provide(DATA_KEY, page.data);
            installErrorHandler(page, app);
            var mount = app.mount;
            // Every app mounts on the page's body; the body goes out when the first mount returns.
            app.mount = function () {
                page.mounting = true;
                page.mountErrors = [];
                var instance;
                try {
                    instance = mount.call(app, page.body);
                } finally {
                    page.mounting = false;
                    page.sendBody();
                }
                if (page.mountErrors.length > 0) {
                    var error = page.mountErrors[0];
                    page.mountErrors = [];
                    throw error;
                }
                return instance;
            };
            return app;
        };
    }

    function pageSetTimeout(page, fn, delay) {
        var extra = Array.prototype.slice.call(arguments, 3);
        var id = page.addCallback(function () {
            fn.apply(null, extra);
        });
        global.setTimeoutVell(page.id, id, String(Number(delay) > 0 ? Number(delay) : 0));
        return id;
    }

    function requireModule(page, name) {
        if (Object.prototype.hasOwnProperty.call(page.modules, name)) {
            return page.modules[name];
        }
        var methods = moduleMethods[name];
        if (!methods) {
            if (global.console) {
                global.console.warn('module ' + name + ' is not registered');
            }
            return undefined;
        }
        var module = {};
        methods.forEach(function (method) {
            module[method] = function () {
                var args = page.nativeArguments(Array.prototype.slice.call(arguments));
                return global.callNativeModule(page.id, name, method, args, {});
            };
        });
        page.modules[name] = module;
        return module;
    }

    function makeEnvironment(page) {
        var vue = {};
        Object.getOwnPropertyNames(VueLib).forEach(function (name) {
            vue[name] = VueLib[name];
        });
        vue.createApp = pageCreateApp(page);
        var env = {
            Vue: vue,
            __VELL_CALL_JAVASCRIPT__: function (id, tasks) {
                return callJS(id, tasks);
            },
            requireModule: function (name) {
                return requireModule(page, name);
            },
            setTimeout: function (fn, delay) {
                return pageSetTimeout.apply(null, [page].concat(Array.prototype.slice.call(arguments)));
            },
            clearTimeout: function (id) {
                if (id !== undefined && id !== null && page.callbacks[String(id)]) {
                    delete page.callbacks[String(id)];
                    global.clearTimeoutVell(String(id));
                }
            },
            setInterval: function (fn, delay) {
                return global.setIntervalVell(page.id, function () {
                    fn();
                }, String(Number(delay) > 0 ? Number(delay) : 0));
            },
            clearInterval: function (id) {
                if (id !== undefined && id !== null) {
                    global.clearIntervalVell(page.id, Number(id));
                }
            },
            onPageEvent: function (type, fn) {
                (page.pageListeners[type] = page.pageListeners[type] || []).push(fn);
            },
            onComponentHook: function (componentId, type, hook, fn) {
                page.hooks[componentId + '\u0000' + type + '\u0000' + hook] = fn;
            }
        };
        // Script services add their own names to every page they create something for.
        Object.keys(services).forEach(function (name) {
            var service = services[name];
            if (service && typeof service.create === 'function') {
                var added = service.create(page.id, { options: page.options, data: page.data.value });
                if (isPlainObject(added)) {
                    Object.keys(added).forEach(function (key) {
                        if (!(key in env)) {
                            env[key] = added[key];
                        }
                    });
                }
            }
        });
        page.env = env;
        return env;
    }

    function newPage(id, options, data) {
        id = String(id);
        if (pages[id]) {
            destroyPage(pages[id]);
        }
        var page = new Page(id, options, Array.isArray(data) && data.length === 0 ? undefined : data);
        pages[id] = page;
        makeEnvironment(page);
        return page;
    }

    function destroyPage(page) {
        var firstError = null;
        page.destroyed = true;
        page.apps.forEach(function (app) {
            try {
                app.unmount();
            } catch (error) {
                firstError = firstError || error;
            }
        });
        Object.keys(services).forEach(function (name) {
            var service = services[name];
            if (service && typeof service.destroy === 'function') {
                try {
                    service.destroy(page.id);
                } catch (error) {
                    firstError = firstError || error;
                }
            }
        });
        page.apps = [];
        page.callbacks = {};
        page.nodes = {};
        page.pageListeners = {};
        page.hooks = {};
        if (pages[page.id] === page) {
            delete pages[page.id];
        }
        if (firstError) {
            throw firstError;
        }
    }

    // ------------------------------------------------------------------------------------------------
    // Tasks sent into a page ("callJS" and "__VELL_CALL_JAVASCRIPT__" batches).

    function setData(page, data) {
        page.data.value = data;
        Object.keys(services).forEach(function (name) {
            var service = services[name];
            if (service && typeof service.refresh === 'function') {
                service.refresh(page.id, { data: data });
            }
        });
    }

    function callHandler(handler, event) {
        if (typeof handler === 'function') {
            return handler(event);
        }
        var result;
        if (Array.isArray(handler)) {
            handler.forEach(function (fn) {
                if (typeof fn === 'function') {
                    result = fn(event);
                }
            });
        }
        return result;
    }

    function applyDomChanges(node, changes) {
        if (!isPlainObject(changes)) {
            return;
        }
        ['attrs', 'attr'].forEach(function (key) {
            if (isPlainObject(changes[key])) {
                Object.keys(changes[key]).forEach(function (name) {
                    node.attr[name] = changes[key][name];
                });
            }
        });
        if (isPlainObject(changes.style)) {
            Object.keys(changes.style).forEach(function (name) {
                node.style[name] = changes.style[name];
            });
        }
    }

    function fireEvent(page, args) {
        var ref = args[0];
        var type = args[1];
        var params = args[2];
        if (type === 'refresh' && (ref === '' || ref === '_root')) {
            var handlerArguments = args[4];
            if (isPlainObject(handlerArguments) && Array.isArray(handlerArguments.params) &&
                isPlainObject(handlerArguments.params[0]) && 'data' in handlerArguments.params[0]) {
                setData(page, handlerArguments.params[0].data);
                return undefined;
            }
        }
        var event = isPlainObject(params) ? params : {};
        if (event.type === undefined) {
            event.type = type;
        }
        if (ref === '_root') {
            var result;
            (page.pageListeners[type] || []).slice().forEach(function (fn) {
                result = fn(event);
            });
            return result;
        }
        var node = page.nodes[ref];
        if (!node) {
            return undefined;
        }
        applyDomChanges(node, args[3]);
        // The element, not enumerable: an event stays plain data for JSON and logs.
        Object.defineProperty(event, 'target', { value: node, enumerable: false, configurable: true, writable: true });
        return callHandler(node.events[type], event);
    }

    function callback(page, args) {
        var id = String(args[0]);
        var fn = page.callbacks[id];
        if (typeof fn !== 'function') {
            return undefined;
        }
        if (args[2] !== 1 && args[2] !== true) {
            delete page.callbacks[id];
        }
        return fn(args[1]);
    }

    function componentHook(page, args) {
        var fn = page.hooks[args[0] + '\u0000' + args[1] + '\u0000' + args[2]];
        if (typeof fn !== 'function') {
            return undefined;
        }
        return fn.apply(null, Array.isArray(args[3]) ? args[3] : []);
    }

    // Every task runs even when one throws; the first error is thrown when the batch is done.
    function callJS(id, tasks) {
        var page = pages[String(id)];
        if (!page || !Array.isArray(tasks)) {
            return undefined;
        }
        var result;
        var firstError = null;
        for (var i = 0; i < tasks.length; i++) {
            var task = tasks[i] || {};
            var args = Array.isArray(task.args) ? task.args : [];
            try {
                if (task.method === 'fireEvent') {
                    result = fireEvent(page, args);
                } else if (task.module === 'jsBridge' && task.method === 'callback') {
                    result = callback(page, args);
                } else if (task.method === 'componentHook') {
                    result = componentHook(page, args);
                } else if (global.console) {
                    global.console.warn('unknown task ' + task.module + '.' + task.method + ' for page ' + id);
                }
            } catch (error) {
                firstError = firstError || error;
            }
            if (page.destroyed) {
                break;
            }
        }
        if (firstError) {
            throw firstError;
        }
        return result;
    }

    // ------------------------------------------------------------------------------------------------
    // The main globals.

    global.registerService = function (name, service) {
        services[String(name)] = service;
    };

    global.unregisterService = function (name) {
        delete services[String(name)];
    };

    // A page without a framework type: its bundle runs here with the page's names in scope.
    global.createInstance = function (id, code, options, data) {
        var page = newPage(id, options, data);
        var names = Object.keys(page.env);
        var run = Function.apply(null, names.concat([String(code)]));
        run.apply(undefined, names.map(function (name) {
            return page.env[name];
        }));
    };

    // A typed page: the engine copies the returned object's names into the page's own context. A queued
    // call carries the engine's completion as one more argument, which receives the same object.
    global.createInstanceContext = function (id, options, data) {
        var page = newPage(id, options, data);
        var completion = arguments[arguments.length - 1];
        if (arguments.length > 3 && typeof completion === 'function') {
            completion(page.env);
        }
        return page.env;
    };

    global.destroyInstance = function (id) {
        var page = pages[String(id)];
        if (page) {
            destroyPage(page);
        }
    };

    global.refreshInstance = function (id, data) {
        var page = pages[String(id)];
        if (page) {
            setData(page, data);
        }
    };

    global.callJS = callJS;

    global.registerModules = function (modules) {
        var list = Array.isArray(modules) ? modules : [modules];
        list.forEach(function (map) {
            if (!isPlainObject(map)) {
                return;
            }
            Object.keys(map).forEach(function (name) {
                var methods = Array.isArray(map[name]) ? map[name] : [];
                var known = moduleMethods[name] || [];
                methods.forEach(function (method) {
                    if (typeof method === 'string' && known.indexOf(method) < 0) {
                        known.push(method);
                    }
                });
                moduleMethods[name] = known;
            });
        });
    };

    global.registerComponents = function (components) {
        (Array.isArray(components) ? components : [components]).forEach(function (component) {
            if (typeof component === 'string') {
                componentMethods[component] = componentMethods[component] || [];
            } else if (isPlainObject(component) && typeof component.type === 'string') {
                componentMethods[component.type] = Array.isArray(component.methods) ? component.methods.slice() : [];
            }
        });
    };

    global.getJSFMVersion = function () {
        return VERSION;
    };

    global.switchInteractionLog = function (on) {
        interactionLog = on === 1 || on === true || on === '1' || on === 'true';
    };
})(this);
