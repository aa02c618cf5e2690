/*
 * The page script API of the app's pages. It gives the page the object `context`, whose functions
 * call the worker's script API on the page's own local proxy: a GET of "/__jsapi/" + operation,
 * each query value encoded as a URI component. A page that has a `context` already keeps it.
 */
(function (global) {
  "use strict";

  if (typeof global.context !== "undefined") {
    return;
  }

  var NO_VALUE = "No value in this field";

  function apiUrl(operation, query) {
    var parts = [];
    if (query) {
      for (var key in query) {
        if (Object.prototype.hasOwnProperty.call(query, key)) {
          var value = query[key] === undefined || query[key] === null ? "" : String(query[key]);
          parts.push(encodeURIComponent(key) + "=" + encodeURIComponent(value));
        }
      }
    }
    return "/__jsapi/" + operation + (parts.length ? "?" + parts.join("&") : "");
  }

  // Synchronous: the body when the answer is 200, otherwise the empty text.
  function callSync(operation, query) {
    try {
      var xhr = new XMLHttpRequest();
      xhr.open("GET", apiUrl(operation, query), false);
      xhr.send(null);
      return xhr.status === 200 ? String(xhr.responseText) : "";
    } catch (e) {
      return "";
    }
  }

  // Fire and forget: true at once, the answer is not looked at.
  function callAsync(operation, query) {
    try {
      var xhr = new XMLHttpRequest();
      xhr.open("GET", apiUrl(operation, query), true);
      xhr.send(null);
    } catch (e) {
      // Nothing to report: the caller does not wait for an answer.
    }
    return true;
  }

  // Promise: resolves with a non-empty body of a 200 answer, otherwise rejects.
  function callPromise(operation, query) {
    return new Promise(function (resolve, reject) {
      try {
        var xhr = new XMLHttpRequest();
        xhr.onreadystatechange = function () {
          if (xhr.readyState !== 4) {
            return;
          }
          if (xhr.status === 200 && xhr.responseText) {
            resolve(String(xhr.responseText));
          } else {
            reject(NO_VALUE);
          }
        };
        xhr.open("GET", apiUrl(operation, query), true);
        xhr.send(null);
      } catch (e) {
        reject(NO_VALUE);
      }
    });
  }

  function pageEvent(name) {
    try {
      return new Event(name, { bubbles: true, cancelable: true });
    } catch (e) {
      // Older web views only make events through the document.
      var event = global.document.createEvent("Event");
      event.initEvent(name, true, true);
      return event;
    }
  }

  var context = {
    version: "2.0",
    polyfill: true,

    next: function () {
      return callAsync("next");
    },
    finish: function () {
      return callAsync("finish");
    },
    finishTo: function (tag) {
      return callAsync("finishTo", { tag: tag });
    },

    envGet: function (key) {
      return callSync("envGet", { key: key });
    },
    envGetAsync: function (key) {
      return callPromise("envGet", { key: key });
    },

    sessionGetString: function (key) {
      return callSync("sessionGetString", { key: key });
    },
    sessionGetStringAsync: function (key) {
      return callPromise("sessionGetString", { key: key });
    },
    sessionSetString: function (key, value) {
      return callAsync("sessionSetString", { key: key, value: value });
    },
    sessionSetStringRes: function (key, value) {
      return callPromise("sessionSetString", { key: key, value: value });
    },

    secureGetString: function (key) {
      return callSync("secureGetString", { key: key });
    },
    secureGetStringAsync: function (key) {
      return callPromise("secureGetString", { key: key });
    },
    secureSetString: function (key, value) {
      return callAsync("secureSetString", { key: key, value: value });
    },
    secureGetSm4: function (key) {
      return callSync("secureGetSm4", { key: key });
    },
    secureSetSm4: function (key, value) {
      return callAsync("secureSetSm4", { key: key, value: value });
    },

    getParam: function (key) {
      return callSync("getParam", { key: key });
    },
    getParamAsync: function (key) {
      return callPromise("getParam", { key: key });
    },

    launchStage: function (id) {
      return callAsync("launchStage", { id: id });
    },
    replaceStage: function (id) {
      return callAsync("replaceStage", { id: id });
    },

    setToken: function (token) {
      return callSync("setToken", { token: token });
    },
    // The worker checks the token it holds; the argument is not sent.
    checkToken: function (token) {
      return callSync("checkToken");
    },
    clearToken: function () {
      return callAsync("clearToken");
    },

    shutdown: function () {
      return callAsync("shutdown");
    },
    deviceSignature: function () {
      return callSync("deviceSignature");
    },
    recordEvent: function (eventId, eventData) {
      return callAsync("recordEvent", { key: eventId, value: eventData });
    },
    refreshRepo: function (repoId) {
      return callSync("refreshRepo", { repoid: repoId });
    },
    refreshCentral: function () {
      return callSync("refreshCentral");
    },
    reload: function () {
      return callSync("reload");
    },
    navigationGetCurrent: function () {
      return callSync("navigationGetCurrent");
    },
    getUserGroup: function () {
      return callSync("getUserGroup");
    },
    clearCache: function () {
      return callSync("clearCache");
    },
    clearData: function () {
      return callSync("clearData");
    },

    // Tells the host whether the page handles the back action itself.
    handleBack: function (flag) {
      return callAsync("sessionSetString", { key: "__handleBackEvent", value: flag ? "yes" : "no" });
    },
  };

  // Events the host dispatches on the page's window.
  context.eventBack = pageEvent("clickbackitem");
  context.eventAppear = pageEvent("viewappear");
  context.eventDisappear = pageEvent("viewdisappear");
  context.eventSendTrackingDataResult = pageEvent("sendTrackingDataResult");
  context.eventGetTrackingDataResult = pageEvent("getTrackingDataResult");
  context.eventGetFingerPrintResult = pageEvent("getFingerPrintResult");
  context.enterbackground = pageEvent("enterbackground");
  context.enterforeground = pageEvent("enterforeground");

  global.context = context;

  if (typeof global.dispatchEvent === "function") {
    global.dispatchEvent(context.eventAppear);
  }
})(typeof window !== "undefined" ? window : this);
