// The framework script's own part, run in the main script context right after Vue's runtime (the global
// `Vue`): the main globals the engine calls by name, one custom Vue renderer per page that keeps a light
// node tree and speaks the engine's element protocol, the page environment (Vue, requireModule, the page
// timers) and the tasks the engine sends into pages.
;(function (global) {
    'use strict';

    var VueLib = global.Vue;
    // The JSON writer as the framework found it, bound: pages run in this context and may replace the
    // global's, or the call method of functions.
    var writeJSON = JSON.stringify.bind(JSON);
    var assignMembers = Object.assign;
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

    // A warning for the page's author, through the engine's log.
    function warn(text) {
        if (global.console) {
            global.console.warn('vell: ' + text);
        }
    }

    function logInteraction(what, page, ref) {
        if (interactionLog && global.console) {
            global.console.log('vlInteractionAnalyzer : [jsfm][' + what + '],' + page.id + ',' + (ref || ''));
        }
    }

    // ------------------------------------------------------------------------------------------------
    // The timer globals beside the engine's: its setTimeout has no id and no way to cancel, so the
    // framework's own (Vue's among them) go through one that answers an id that clearTimeout takes;
    // intervals run on it too. queueMicrotask where the context has none; requestAnimationFrame and
    // cancelAnimationFrame are the engine's, driven by its display link.

    var engineSetTimeout = global.setTimeout;
    var frameworkTimers = {}; // id -> true while the timeout or interval may still fire
    var frameworkTimerCounter = 0;

    function frameworkDelay(delay) {
        var number = Number(delay);
        return number > 0 ? number : 0;
    }

    if (typeof engineSetTimeout === 'function') {
        global.setTimeout = function (fn, delay) {
            var id = ++frameworkTimerCounter;
            var extra = Array.prototype.slice.call(arguments, 2);
            frameworkTimers[id] = true;
            engineSetTimeout(function () {
                if (frameworkTimers[id]) {
                    delete frameworkTimers[id];
                    if (typeof fn === 'function') {
                        fn.apply(null, extra);
                    }
                }
            }, frameworkDelay(delay));
            return id;
        };
        global.setInterval = function (fn, delay) {
            var id = ++frameworkTimerCounter;
            var extra = Array.prototype.slice.call(arguments, 2);
            var wait = frameworkDelay(delay);
            frameworkTimers[id] = true;
            var tick = function () {
                if (frameworkTimers[id]) {
                    engineSetTimeout(tick, wait);
                    if (typeof fn === 'function') {
                        fn.apply(null, extra);
                    }
                }
            };
            engineSetTimeout(tick, wait);
            return id;
        };
        global.clearTimeout = function (id) {
            delete frameworkTimers[id];
        };
        global.clearInterval = global.clearTimeout;
    }

    if (typeof global.queueMicrotask !== 'function') {
        global.queueMicrotask = function (fn) {
            Promise.resolve().then(function () {
                fn();
            }).catch(function (error) {
                // As a task's error: it reaches the context's exception handler.
                if (typeof engineSetTimeout === 'function') {
                    engineSetTimeout(function () {
                        throw error;
                    }, 0);
                }
            });
        };
    }

    // ------------------------------------------------------------------------------------------------
    // The light node tree of a page. Elements carry a ref, attributes, styles and event handlers. The
    // engine has no text nodes: the text children of a "text" element are its "value"; a text among the
    // children of any other element stands for an anonymous "text" element in its place; a "richtext"
    // refuses them (its "value" is a tree of nodes). Empty texts are Vue's anchors and, like comments,
    // count for nothing.

    // Texts and comments share these: they hold no children, attributes, styles or handlers.
    var NO_CHILDREN = Object.freeze([]);
    var NO_FIELDS = Object.freeze({});

    function Node(kind, type, page) {
        var element = kind === 'element';
        this.kind = kind; // 'element' | 'text' | 'comment'
        this.type = type;
        this.ref = ''; // elements get theirs when made, texts when they first stand for an element
        this.page = page;
        this.parentNode = null;
        this.children = element ? [] : NO_CHILDREN;
        this.attr = element ? {} : NO_FIELDS;
        this.style = element ? {} : NO_FIELDS;
        // Event name -> the props' handler (a function or a list); an object of its own once it holds one.
        this.events = NO_FIELDS;
        this.text = '';
        this.live = false; // part of the tree the engine holds
    }

    // What few nodes change, kept on the prototype until they do.
    Node.prototype.model = null; // v-model's listener: { type, handler }
    Node.prototype.stopMarks = 0; // event props whose handler carries Vue's .stop modifier
    Node.prototype.sentValue = ''; // the "value" attribute the engine holds
    Node.prototype.shown = true; // v-show
    Node.prototype.warned = null; // the warnings already given about this node

    // Vue's markRaw: a node held in a ref() or a reactive object stays the node itself, never a proxy of
    // it, so that parents and anchors compare as the same objects.
    Node.prototype.__v_skip = true;

    function isElement(node) {
        return node !== null && node.kind === 'element';
    }

    // Whether a child stands for an element of the engine's tree under this parent.
    function isNative(node, parent) {
        if (node.kind === 'element') {
            return true;
        }
        return node.kind === 'text' && node.text !== '' && parent !== null && parent.type !== 'text' &&
            parent.type !== 'richtext';
    }

    function hasText(node) {
        for (var i = 0; i < node.children.length; i++) {
            if (node.children[i].kind === 'text' && node.children[i].text !== '') {
                return true;
            }
        }
        return false;
    }

    // The "value" of a "text" element: its text children's when it has any, else its "value" prop.
    function shownValue(node) {
        if (!hasText(node)) {
            var value = node.attr.value;
            return value === undefined || value === null ? '' : value;
        }
        var text = '';
        for (var i = 0; i < node.children.length; i++) {
            if (node.children[i].kind === 'text') {
                text += node.children[i].text;
            }
        }
        return text;
    }

    // A handler made by Vue's withModifiers with .stop, or a list holding one.
    function stops(handler) {
        if (typeof handler === 'function') {
            return handler.__vellStop === true;
        }
        if (Array.isArray(handler)) {
            for (var i = 0; i < handler.length; i++) {
                if (stops(handler[i])) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether the engine must send this element events of the type.
    function listened(node, type) {
        return Object.prototype.hasOwnProperty.call(node.events, type) ||
            (node.model !== null && node.model.type === type) || (type === 'stopPropagation' && node.stopMarks > 0);
    }

    function nativeEvents(node) {
        var events = node.events === NO_FIELDS ? [] : Object.keys(node.events);
        if (node.model !== null && events.indexOf(node.model.type) < 0) {
            events.push(node.model.type);
        }
        if (node.stopMarks > 0 && events.indexOf('stopPropagation') < 0) {
            events.push('stopPropagation');
        }
        return events;
    }

    // The listener prop onXxxYyy listens to the event "xxxYyy": only the first letter after "on" is
    // lower-cased, the inverse of how a template's @xxxYyy becomes onXxxYyy.
    function eventName(key) {
        return key.charAt(2).toLowerCase() + key.slice(3);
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

    // The element object of a subtree; `state` learns whether it is plain (plainState), `depth` is 1 for
    // the subtree's root.
    function serialize(node, page, state, depth) {
        if (node.kind === 'text') {
            // An anonymous text element.
            page.refOf(node);
            if (state.plain) {
                state.plain = depth <= PLAIN_ELEMENT_DEPTH && typeof node.ref === 'string';
                state.values += 6;
            }
            return { type: 'text', ref: node.ref, attr: { value: node.text }, style: {}, event: [], children: [] };
        }
        var attr = {};
        for (var key in node.attr) {
            attr[key] = node.attr[key];
        }
        if (node.type === 'text') {
            var value = shownValue(node);
            if (value !== '') {
                attr.value = value;
            }
            node.sentValue = value;
        }
        // In a plain hand-over a shown element's own style object goes as it is: with the standard prototype
        // its members are what a copy of its own members would hold, and nothing is added to it.
        var style = state.plain && node.shown && Object.getPrototypeOf(node.style) === Object.prototype
            ? node.style
            : ownCopy(node.style);
        if (!node.shown) {
            style.visibility = 'hidden';
        }
        if (state.plain) {
            state.plain = depth <= PLAIN_ELEMENT_DEPTH && typeof node.type === 'string' && typeof node.ref === 'string';
            plainMembers(attr, state);
            plainMembers(style, state);
            state.values += 4;
        }
        var children = [];
        for (var i = 0; i < node.children.length; i++) {
            if (isNative(node.children[i], node)) {
                children.push(serialize(node.children[i], page, state, depth + 1));
            }
        }
        return {
            type: node.type,
            ref: node.ref,
            attr: attr,
            style: style,
            event: nativeEvents(node),
            children: children
        };
    }

    // What a created subtree's element travels with: its JSON text when it is plain data (the engine reads
    // that text instead of walking the object), else false.
    function handOver(element, state) {
        if (!state.plain) {
            return false;
        }
        try {
            var text = writeJSON(element);
            return typeof text === 'string' ? text : false;
        } catch (error) {
            return false;
        }
    }

    function setLive(node, live) {
        node.live = live;
        for (var i = 0; i < node.children.length; i++) {
            setLive(node.children[i], live);
        }
    }

    // The index of an element inserted before `anchor`: the engine's elements of the parent before it.
    function elementIndexBefore(parent, anchor) {
        var count = 0;
        for (var i = 0; i < parent.children.length; i++) {
            var child = parent.children[i];
            if (child === anchor) {
                return count;
            }
            if (isNative(child, parent)) {
                count++;
            }
        }
        return count;
    }

    function detach(node) {
        var parent = node.parentNode;
        if (parent) {
            var at = parent.children.indexOf(node);
            // A page's children leave from the front when it is taken down: the engine's shift is the
            // cheap way to drop a first member, where a splice moves all the others.
            if (at === 0) {
                parent.children.shift();
            } else if (at > 0) {
                parent.children.splice(at, 1);
            }
            node.parentNode = null;
        }
        return parent;
    }

    function attach(node, parent, anchor) {
        // Looked up from the end: a node is among its parent's children once, and the anchors children
        // are mounted before (a fragment's end) stand last, so a long list of siblings mounts in linear time.
        var at = anchor ? parent.children.lastIndexOf(anchor) : -1;
        if (at < 0) {
            parent.children.push(node);
        } else {
            parent.children.splice(at, 0, node);
        }
        node.parentNode = parent;
    }

    function findById(node, id) {
        if (isElement(node) && node.attr.id === id) {
            return node;
        }
        for (var i = 0; i < node.children.length; i++) {
            var found = findById(node.children[i], id);
            if (found) {
                return found;
            }
        }
        return null;
    }

    // ------------------------------------------------------------------------------------------------
    // A page: its renderer, its tree and what it sends.

    function Page(id, options, data) {
        this.id = id;
        this.options = isPlainObject(options) ? options : {};
        this.refCounter = 0;
        this.body = new Node('element', 'div', this);
        this.body.ref = '_root';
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
        this.warned = {};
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

    // One warning per node and kind.
    Page.prototype.warnOnce = function (node, kind, text) {
        var warned = node.warned || (node.warned = {});
        if (!warned[kind]) {
            warned[kind] = true;
            warn(text);
        }
    };

    Page.prototype.refOf = function (node) {
        if (node.ref === '') {
            node.ref = String(++this.refCounter);
        }
        return node.ref;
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

    // A live "text" element whose text children or "value" prop changed sends the value it shows.
    Page.prototype.updateValue = function (element) {
        if (!element || !element.live || !isElement(element) || element.type !== 'text') {
            return;
        }
        var value = shownValue(element);
        if (value !== element.sentValue) {
            element.sentValue = value;
            this.send('callUpdateAttrs', [element.ref, { value: value }]);
        }
    };

    // A text child reached or changed in an element: a "value" prop beside text children of a "text"
    // element loses to them; a "richtext" refuses them. One warning each, once the current changes are
    // done, so that it names every text child.
    Page.prototype.checkTexts = function (element) {
        if (!element || !hasText(element)) {
            return;
        }
        var kind;
        if (element.type === 'richtext') {
            kind = 'richtext';
        } else if (element.type === 'text' && element.attr.value !== undefined && element.attr.value !== null) {
            kind = 'value';
        } else {
            return;
        }
        if (element.warned && element.warned[kind]) {
            return;
        }
        var page = this;
        (element.warned || (element.warned = {}))[kind] = true;
        Promise.resolve().then(function () {
            var texts = [];
            element.children.forEach(function (child) {
                if (child.kind === 'text' && child.text !== '') {
                    texts.push(JSON.stringify(child.text));
                }
            });
            warn(kind === 'richtext'
                ? 'the richtext element ' + element.ref + ' of page ' + page.id + ' refuses its text children ' +
                    texts.join(', ') + ': its "value" is a tree of nodes'
                : 'the "value" prop of the text element ' + element.ref + ' of page ' + page.id +
                    ' loses to its text children ' + texts.join(', '));
        });
    };

    // One subtree added to the engine's tree, at `index` among its parent's elements.
    Page.prototype.sendElement = function (parentRef, node, index) {
        var state = plainState();
        var element = serialize(node, this, state, 1);
        this.send('callAddElement', [parentRef, element, index, handOver(element, state)]);
    };

    Page.prototype.sendBody = function () {
        if (this.bodySent || this.destroyed) {
            return;
        }
        var state = plainState();
        var body = serialize(this.body, this, state, 1);
        setLive(this.body, true);
        logInteraction('callCreateBody', this, '_root');
        if (typeof global.callCreateBody === 'function') {
            global.callCreateBody(this.id, body, handOver(body, state));
        }
        this.bodySent = true;
        if (typeof global.callCreateFinish === 'function') {
            global.callCreateFinish(this.id);
        }
    };

    Page.prototype.insert = function (child, parent, anchor) {
        anchor = anchor || null;
        var oldParent = child.parentNode;
        var wasNative = child.live && oldParent !== null && isNative(child, oldParent);
        var isText = child.kind === 'text';
        if (!parent.live) {
            if (child.live) {
                // A live node put into a detached parent (keep-alive's store) leaves the engine's tree; it is
                // added again, whole, when it comes back.
                if (wasNative) {
                    this.send('callRemoveElement', [child.ref]);
                }
                detach(child);
                setLive(child, false);
                if (isText) {
                    this.updateValue(oldParent);
                }
            } else {
                detach(child);
            }
            attach(child, parent, anchor);
            if (isText) {
                this.checkTexts(parent);
            }
            return;
        }
        var nowNative = isNative(child, parent);
        if (child.live) {
            // A node of the live tree put elsewhere in it: a move. The index counts the elements before the
            // anchor as the tree stands, the moving one included (the engine frees its old slot).
            if (wasNative && nowNative) {
                this.send('callMoveElement', [child.ref, parent.ref, elementIndexBefore(parent, anchor)]);
            } else if (wasNative) {
                this.send('callRemoveElement', [child.ref]);
            }
            detach(child);
            attach(child, parent, anchor);
            if (!wasNative && nowNative) {
                this.sendElement(parent.ref, child, elementIndexBefore(parent, child));
            }
            if (isText) {
                this.updateValue(oldParent);
                if (oldParent !== parent) {
                    this.updateValue(parent);
                }
                this.checkTexts(parent);
            }
            return;
        }
        // A subtree reaching the live tree: one add of the whole element.
        var addIndex = anchor ? elementIndexBefore(parent, anchor) : -1;
        detach(child);
        attach(child, parent, anchor);
        this.register(child);
        if (nowNative) {
            var state = plainState();
            var element = serialize(child, this, state, 1);
            setLive(child, true);
            this.send('callAddElement', [parent.ref, element, addIndex, handOver(element, state)]);
        } else {
            setLive(child, true);
            if (isText) {
                this.updateValue(parent);
                this.checkTexts(parent);
            }
        }
    };

    Page.prototype.remove = function (child) {
        var parent = child.parentNode;
        var wasLive = child.live;
        var wasNative = wasLive && parent !== null && isNative(child, parent);
        detach(child);
        this.unregister(child);
        if (!wasLive) {
            return;
        }
        setLive(child, false);
        if (wasNative) {
            this.send('callRemoveElement', [child.ref]);
        } else if (child.kind === 'text') {
            this.updateValue(parent);
        }
    };

    Page.prototype.setText = function (node, text) {
        var parent = node.parentNode;
        var wasNative = node.live && parent !== null && isNative(node, parent);
        node.text = String(text);
        if (node.kind !== 'text' || parent === null) {
            return;
        }
        if (node.live) {
            var nowNative = isNative(node, parent);
            if (wasNative && nowNative) {
                this.send('callUpdateAttrs', [node.ref, { value: node.text }]);
            } else if (wasNative) {
                this.send('callRemoveElement', [node.ref]);
            } else if (nowNative) {
                this.sendElement(parent.ref, node, elementIndexBefore(parent, node));
            } else {
                this.updateValue(parent);
            }
        }
        this.checkTexts(parent);
    };

    // Like a text content: every child goes, then one text child holds the text; a "text" element's
    // "value" is sent once, after both steps.
    Page.prototype.setElementText = function (element, text) {
        var children = element.children.length > 0 ? element.children.slice() : NO_CHILDREN;
        for (var i = 0; i < children.length; i++) {
            var child = children[i];
            var native = child.live && isNative(child, element);
            detach(child);
            this.unregister(child);
            if (native) {
                this.send('callRemoveElement', [child.ref]);
            }
            setLive(child, false);
        }
        if (text !== '' && text !== null && text !== undefined) {
            var node = new Node('text', '', this);
            node.text = String(text);
            attach(node, element, null);
            if (element.live) {
                if (isNative(node, element)) {
                    this.sendElement(element.ref, node, -1);
                }
                node.live = true;
            }
            this.checkTexts(element);
        }
        this.updateValue(element);
    };

    Page.prototype.setShown = function (el, shown) {
        shown = !!shown;
        if (!isElement(el) || el.shown === shown) {
            return;
        }
        el.shown = shown;
        var visibility = shown ? (el.style.visibility === undefined ? 'visible' : el.style.visibility) : 'hidden';
        this.sendFor(el, 'callUpdateStyle', [el.ref, { visibility: visibility }]);
    };

    Page.prototype.setModel = function (el, type, handler) {
        var before = listened(el, type);
        var previous = el.model;
        el.model = { type: type, handler: handler };
        if (previous !== null && previous.type !== type) {
            this.listenChanged(el, previous.type, true);
        }
        this.listenChanged(el, type, before);
    };

    // Tells the engine when whether an element listens to a type has changed.
    Page.prototype.listenChanged = function (el, type, before) {
        var now = listened(el, type);
        if (now !== before) {
            this.sendFor(el, now ? 'callAddEvent' : 'callRemoveEvent', [el.ref, type]);
        }
    };

    Page.prototype.patchProp = function (el, key, prevValue, nextValue) {
        if (!isElement(el)) {
            return;
        }
        if (key === 'style') {
            var prev = prevValue === null || prevValue === undefined ? NO_FIELDS : styleObject(prevValue);
            var next = styleObject(nextValue);
            // The changes go to the engine only for an element it holds: a detached one just takes them.
            var styleChanges = el.live ? {} : null;
            var changed = false;
            var name;
            for (name in next) {
                var present = next[name] !== null && next[name] !== undefined && sendable(next[name]);
                if (present && next[name] !== el.style[name]) {
                    if (styleChanges !== null) {
                        styleChanges[name] = next[name];
                    }
                    el.style[name] = next[name];
                    changed = true;
                } else if (!present && name in el.style) {
                    if (styleChanges !== null) {
                        styleChanges[name] = '';
                    }
                    delete el.style[name];
                    changed = true;
                }
            }
            for (name in prev) {
                if (!(name in next) && name in el.style) {
                    if (styleChanges !== null) {
                        styleChanges[name] = '';
                    }
                    delete el.style[name];
                    changed = true;
                }
            }
            if (changed && styleChanges !== null) {
                if (!el.shown && 'visibility' in styleChanges) {
                    styleChanges.visibility = 'hidden';
                }
                this.sendFor(el, 'callUpdateStyle', [el.ref, styleChanges]);
            }
            return;
        }
        if (key.indexOf('onUpdate:') === 0) {
            // v-model's assigners: read from the vnode by the directive, never an event of the engine.
            return;
        }
        if (/^on[^a-z]/.test(key)) {
            var type = eventName(key);
            var before = listened(el, type);
            var stopBefore = listened(el, 'stopPropagation');
            var stopped = stops(el.events[type]);
            if (nextValue === null || nextValue === undefined) {
                if (el.events !== NO_FIELDS) {
                    delete el.events[type];
                }
            } else {
                if (el.events === NO_FIELDS) {
                    el.events = {};
                }
                el.events[type] = nextValue;
            }
            el.stopMarks += (stops(el.events[type]) ? 1 : 0) - (stopped ? 1 : 0);
            this.listenChanged(el, type, before);
            if (type !== 'stopPropagation') {
                this.listenChanged(el, 'stopPropagation', stopBefore);
            }
            return;
        }
        if (key === 'value' && el.type === 'text') {
            // The value a "text" element shows comes from its text children when it has any.
            if (nextValue === null || nextValue === undefined || !sendable(nextValue)) {
                delete el.attr.value;
            } else {
                el.attr.value = nextValue;
                this.checkTexts(el);
            }
            this.updateValue(el);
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
        var node = new Node('element', String(type), this);
        node.ref = String(++this.refCounter);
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

    // A Teleport's target by selector: "#id" names the element whose "id" attribute it is.
    Page.prototype.querySelector = function (selector) {
        var found = typeof selector === 'string' && selector.charAt(0) === '#' && /^#[^\s.#\[:>+~]+$/.test(selector)
            ? findById(this.body, selector.slice(1))
            : null;
        if (!found) {
            this.warnOnce(this, 'target ' + selector, 'a Teleport of page ' + this.id + ' has no target "' + selector +
                '": only "#id" of an element of the page can be found; its content is not shown');
        }
        return found;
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
                var node = new Node('text', '', page);
                node.text = String(text);
                return node;
            },
            createComment: function (text) {
                var node = new Node('comment', '', page);
                node.text = String(text);
                return node;
            },
            setText: function (node, text) {
                page.setText(node, text);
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
            querySelector: function (selector) {
                return page.querySelector(selector);
            },
            setScopeId: function () {},
            patchProp: function (el, key, prevValue, nextValue) {
                page.patchProp(el, key, prevValue, nextValue);
            }
        };
    }

    // ------------------------------------------------------------------------------------------------
    // What Vue's runtime-dom gives a page that a tree of the engine serves otherwise: v-show over the
    // "visibility" style, v-model on the elements that have a value, .stop marked for the engine's
    // propagation control, a Teleport that says when it has no target, and a word for template strings.

    var vShow = {
        name: 'show',
        beforeMount: function (el, binding) {
            el.page.setShown(el, binding.value);
        },
        updated: function (el, binding) {
            if (!binding.value !== !binding.oldValue) {
                el.page.setShown(el, binding.value);
            }
        },
        beforeUnmount: function (el, binding) {
            el.page.setShown(el, binding.value);
        }
    };

    // The attribute an element's value lives in, and the event that reports the user's changes.
    var modelFields = {
        input: { attr: 'value', event: 'input' },
        textarea: { attr: 'value', event: 'input' },
        'switch': { attr: 'checked', event: 'change' }
    };

    function modelAssigner(vnode) {
        var fn = vnode.props ? vnode.props['onUpdate:modelValue'] : null;
        if (Array.isArray(fn)) {
            return function (value) {
                fn.forEach(function (f) {
                    f(value);
                });
            };
        }
        return typeof fn === 'function' ? fn : null;
    }

    function setModelValue(el, value) {
        var field = modelFields[el.type];
        if (field) {
            var next = field.attr === 'checked' ? !!value : (value === null || value === undefined ? '' : value);
            el.page.patchProp(el, field.attr, el.attr[field.attr], next);
        }
    }

    var vModel = {
        created: function (el, binding, vnode) {
            var field = modelFields[el.type];
            if (!field) {
                el.page.warnOnce(el, 'model', 'v-model on the ' + el.type + ' element ' + el.ref + ' of page ' +
                    el.page.id + ': it has no value to bind (only input, textarea and switch have one)');
                return;
            }
            var modifiers = binding.modifiers || {};
            el.modelAssign = modelAssigner(vnode);
            var type = field.attr === 'value' && modifiers.lazy ? 'change' : field.event;
            el.page.setModel(el, type, function (event) {
                var value = event.value;
                if (field.attr === 'checked') {
                    value = value === true || value === 'true' || value === 1;
                } else {
                    if (modifiers.trim && typeof value === 'string') {
                        value = value.trim();
                    }
                    if (modifiers.number) {
                        var number = parseFloat(value);
                        value = isNaN(number) ? value : number;
                    }
                }
                if (el.modelAssign) {
                    el.modelAssign(value);
                }
            });
        },
        beforeMount: function (el, binding) {
            setModelValue(el, binding.value);
        },
        beforeUpdate: function (el, binding, vnode) {
            el.modelAssign = modelAssigner(vnode);
            setModelValue(el, binding.value);
        }
    };

    function withModifiers(fn, modifiers) {
        var wrapped = VueLib.withModifiers(fn, modifiers);
        if (typeof wrapped === 'function' && Array.isArray(modifiers) && modifiers.indexOf('stop') >= 0) {
            wrapped.__vellStop = true;
        }
        return wrapped;
    }

    var Teleport = ownCopy(VueLib.Teleport);
    Teleport.process = function (n1, n2, container) {
        var props = n2.props;
        var disabled = props && (props.disabled || props.disabled === '');
        if (!n1 && !disabled && (!props || (typeof props.to !== 'string' && !props.to)) && container && container.page) {
            container.page.warnOnce(container.page, 'teleport', 'a Teleport of page ' + container.page.id +
                ' has no target: its content is not shown');
        }
        return VueLib.Teleport.process.apply(VueLib.Teleport, arguments);
    };

    VueLib.registerRuntimeCompiler(function (template) {
        var text = String(template);
        warn('a component gives its view as a template string (' + JSON.stringify(text.slice(0, 60)) +
            (text.length > 60 ? '…' : '') + '): the runtime carries no template compiler, so it shows nothing; ' +
            'give it a render function');
        return function () {
            return null;
        };
    });

    // ------------------------------------------------------------------------------------------------
    // The page environment.

    // Errors Vue catches while mounting are rethrown when mount() returns; later ones (re-renders,
    // watchers, hooks) are thrown again from a zero-delay page timer, so that they reach the context's
    // exception handler, which reports them for the page: a throw inside a microtask would reach no one.
    // Vue's warnings go to the engine's log.
    function installErrorHandler(page, app) {
        app.config.warnHandler = function (message, instance, trace) {
            warn('page ' + page.id + ': ' + message + (trace ? '\n' + trace : ''));
        };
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

    // A page's own copy of Vue's members. When all of Vue's own names are enumerable and it has no own
    // symbols, Object.assign copies exactly what the walk over its own names copies, in the same order, and
    // is many times quicker: a walk writes each of the some 170 members on its own.
    function vueMembers() {
        var names = Object.getOwnPropertyNames(VueLib);
        if (Object.keys(VueLib).length === names.length && Object.getOwnPropertySymbols(VueLib).length === 0) {
            return assignMembers({}, VueLib);
        }
        var vue = {};
        names.forEach(function (name) {
            vue[name] = VueLib[name];
        });
        return vue;
    }

    function makeEnvironment(page) {
        var vue = vueMembers();
        vue.createApp = pageCreateApp(page);
        vue.vShow = vShow;
        vue.vModelText = vModel;
        vue.vModelDynamic = vModel;
        vue.vModelCheckbox = vModel;
        vue.vModelRadio = vModel;
        vue.vModelSelect = vModel;
        vue.withModifiers = withModifiers;
        vue.Teleport = Teleport;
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
            requestAnimationFrame: function (fn) {
                if (typeof global.requestAnimationFrame !== 'function') {
                    return 0;
                }
                return global.requestAnimationFrame(function (time) {
                    if (!page.destroyed) {
                        fn(time);
                    }
                });
            },
            cancelAnimationFrame: function (id) {
                if (typeof global.cancelAnimationFrame === 'function') {
                    global.cancelAnimationFrame(id);
                }
            },
            queueMicrotask: function (fn) {
                global.queueMicrotask(function () {
                    if (!page.destroyed) {
                        fn();
                    }
                });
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
            decorateEvent(event, page.body);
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
        var stopped = decorateEvent(event, node);
        if (node.model !== null && node.model.type === type) {
            node.model.handler(event);
        }
        var answer = callHandler(node.events[type], event);
        if (type === 'stopPropagation') {
            // The engine asks before a touch goes on to the recognisers of the element's ancestors: true
            // stops it there. Vue's .stop modifier on any of the element's handlers stops every touch.
            return answer === true || answer === 'true' || stopped() || node.stopMarks > 0;
        }
        return answer;
    }

    function hide(object, name, value) {
        Object.defineProperty(object, name, { value: value, enumerable: false, configurable: true, writable: true });
    }

    // The element, stopPropagation() and preventDefault() on the event, none of them enumerable: an event
    // stays plain data for JSON and logs. Answers whether a handler stopped it.
    function decorateEvent(event, node) {
        var stopped = false;
        var prevented = false;
        hide(event, 'target', node);
        hide(event, 'currentTarget', node);
        hide(event, 'stopPropagation', function () {
            stopped = true;
        });
        hide(event, 'preventDefault', function () {
            prevented = true;
        });
        Object.defineProperty(event, 'defaultPrevented', {
            get: function () {
                return prevented;
            },
            enumerable: false,
            configurable: true
        });
        return function () {
            return stopped;
        };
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
    global.createInstance = function createInstance(id, code, options, data) {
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
