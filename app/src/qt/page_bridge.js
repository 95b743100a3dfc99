// The page's one door to the native side, `window.__VARLO__`. The shell injects this into the main world of each
// window's page when the document is created, before any of the page's scripts, inside one function together with
// Qt's qwebchannel.js (which defines QWebChannel here). Values cross the channel as JSON text in both directions and
// are parsed here; nothing that travels ever becomes script source.
//
// Channel object "varlo" (where the page waits for nothing it writes a property, which the channel does not answer):
//   call = [call_id, command, args_json]           page -> native, one per call
//   taken = <number>                               page -> native, after each batch of events and once connected
//   shown()                                        page -> native, once the page shows its first screen
//   answered(call_id, ok, value_json)              native -> page, exactly one per call
//   events_pushed(batch_json)                      native -> page, the events sent to this window since the last
//                                                  batch, in order: a JSON array of [event, payload] pairs; the
//                                                  next batch waits for `taken`

const parse = JSON.parse;
const stringify = JSON.stringify;

// Answers of calls made by an earlier document of this window can still arrive after a reload; a per-document
// prefix keeps them from settling this document's calls.
const documentKey = (() => {
  const words = new Uint32Array(2);
  crypto.getRandomValues(words);
  return words[0].toString(36) + words[1].toString(36);
})();
let lastCall = 0;
let lastListener = 0;
let lastTaken = 0;
// The channel's object once it is connected; calls made before wait for it.
let connected;
const pending = new Map(); // call id -> { resolve, reject }
const listeners = new Map(); // listener id -> { event, handler }

function answered(callId, ok, valueJson) {
  const call = pending.get(callId);
  if (call === undefined) return;
  pending.delete(callId);
  let value;
  try {
    value = parse(valueJson);
  } catch {
    call.reject(new Error("the native side answered with unreadable JSON"));
    return;
  }
  if (ok) call.resolve(value);
  else call.reject(value);
}

function deliver(event, payload) {
  for (const [id, listener] of [...listeners]) {
    // A handler may stop other listeners; those get nothing more.
    if (listener.event !== event || !listeners.has(id)) continue;
    try {
      listener.handler({ event, id, payload });
    } catch (failure) {
      // One failing handler must not keep the event from the others; the page still sees the failure.
      setTimeout(() => {
        throw failure;
      });
    }
  }
}

// A batch is handed out in one task, event by event in order; then the native side may send the next, which holds
// whatever arrived meanwhile.
function eventsPushed(bridge, batchJson) {
  try {
    const batch = parse(batchJson);
    if (Array.isArray(batch)) {
      for (const entry of batch) {
        if (Array.isArray(entry) && typeof entry[0] === "string") deliver(entry[0], entry[1]);
      }
    }
  } catch {
    // An unreadable batch is dropped.
  } finally {
    taken(bridge);
  }
}

function taken(bridge) {
  lastTaken += 1;
  bridge.taken = lastTaken;
}

const native = new Promise((resolve, reject) => {
  const transport = typeof qt === "object" && qt !== null ? qt.webChannelTransport : undefined;
  if (transport === undefined) {
    reject(new Error("the native bridge is not available"));
    return;
  }
  new QWebChannel(transport, (channel) => {
    const bridge = channel.objects.varlo;
    bridge.answered.connect(answered);
    bridge.events_pushed.connect((batchJson) => eventsPushed(bridge, batchJson));
    // A batch sent to an earlier document of this window was never taken.
    taken(bridge);
    connected = bridge;
    resolve(bridge);
  });
});
// Its failure reaches each caller; on its own it is no error of the page.
native.catch(() => {});

// Bytes (a Uint8Array anywhere in the arguments) travel as a sequence of numbers.
function withBytes(key, value) {
  return value instanceof Uint8Array ? Array.from(value) : value;
}

function invoke(cmd, args) {
  let argsJson;
  try {
    argsJson = stringify(args === undefined ? {} : args, withBytes);
  } catch (failure) {
    return Promise.reject(failure instanceof Error ? failure : new Error(String(failure)));
  }
  const send = (bridge) =>
    new Promise((resolve, reject) => {
      lastCall += 1;
      const callId = `${documentKey}:${lastCall}`;
      pending.set(callId, { resolve, reject });
      bridge.call = [callId, String(cmd), argsJson === undefined ? "{}" : argsJson];
    });
  // Once connected, the call leaves at once rather than from a later microtask.
  return connected ? send(connected) : native.then(send);
}

function listen(event, handler) {
  if (typeof handler !== "function") return Promise.reject(new Error("listen needs a handler function"));
  // Settles once the channel is up, so every event sent to this window from then on reaches the handler.
  return native.then(() => {
    lastListener += 1;
    const id = lastListener;
    listeners.set(id, { event: String(event), handler });
    return () => {
      listeners.delete(id);
    };
  });
}

// The shell loads the pages of its hidden windows once the first shown page has its first screen on view.
function shown() {
  native.then((bridge) => bridge.shown(), () => {});
}

Object.defineProperty(window, "__VARLO__", {
  value: Object.freeze({ invoke, listen, shown }),
  enumerable: false,
  configurable: false,
  writable: false,
});
